/*
 * Exposes open, send, close and read commands to the page and turns each connection's handlers
 * into events. impl keeps the sockets by an increasing id, each with the label of the window that
 * opened it. Every handler captures a weak_ptr to impl and the id, so it does nothing once impl is
 * gone. The closed handler removes the socket's entry and posts the connection's release to the
 * owner. page_gone and shutdown only erase entries. init must run first, since emit and open use
 * owner and hub_origin.
 */
#include "plugins/hub_socket/hub_socket.hpp"

#include "plugins/hub_socket/connection.hpp"
#include "shell/arg_failure.hpp"
#include "shell/base64.hpp"
#include "shell/policy.hpp"

#include <cstdint>
#include <map>
#include <utility>

namespace hub_socket {

using shell::invocation;
using shell::json;
using shell::responder;

namespace {

// emit always sends to this window, whichever window opened the socket.
constexpr const char* event_window = "main";
constexpr const char* event_name = "hub-socket://event";
// The link keeps one socket to the hub and, while it reconnects, one more
// that is still closing; a page that asks for more than this is looping.
constexpr std::size_t max_sockets = 4;

// Gives nullopt for a missing or non-unsigned value, such as -1 or "3".
std::optional<std::uint64_t> socket_of(const json& args) {
    auto it = args.find("socket");
    if (it == args.end() || !it->is_number_unsigned()) {
        return std::nullopt;
    }
    return it->get<std::uint64_t>();
}

} // namespace

// enable_shared_from_this lets open hand handlers a weak_ptr; this works because the constructor
// creates impl through make_shared.
struct hub_socket_plugin::impl : std::enable_shared_from_this<impl> {
    shell::app* owner = nullptr;
    std::string hub_origin;
    // Ids only increase, so within impl's lifetime an id names at most one socket.
    std::uint64_t next_id = 1;
    // The page's sockets by id, with the window they report to.
    std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<connection>>> sockets;

    void emit(std::uint64_t id, json payload) {
        payload["socket"] = id;
        owner->emit_to(event_window, event_name, std::move(payload));
    }

    void open(const invocation& inv, const responder& r) {
        auto url = inv.args.find("url");
        if (url == inv.args.end() || !url->is_string()) {
            r.reject(shell::arg_failure("open", "url", "expected a string"));
            return;
        }
        // Checks the URL against the deployment's hub origin, and a refusal's text becomes the
        // rejection.
        auto target = read_hub_url(url->get<std::string>(), hub_origin);
        if (auto* refused = std::get_if<target_failure>(&target)) {
            r.reject(refused->text);
            return;
        }
        // The count spans the sockets of every window: with four entries held, the next open is
        // refused.
        if (sockets.size() >= max_sockets) {
            r.reject("hub socket refused: too many sockets open");
            return;
        }
        std::uint64_t id = next_id++;
        std::weak_ptr<impl> weak = weak_from_this();
        connection_handlers handlers{
            [weak, id] {
                if (auto self = weak.lock()) {
                    self->emit(id, {{"type", "open"}});
                }
            },
            [weak, id](std::string data, bool binary) {
                if (auto self = weak.lock()) {
                    self->emit(id, {{"type", "message"},
                                    {"binary", binary},
                                    {"data", binary ? shell::base64_encode(data) : data}});
                }
            },
            [weak, id](std::uint16_t code, std::string reason, bool clean) {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                // The connection calls this from inside itself: drop it later.
                if (auto it = self->sockets.find(id); it != self->sockets.end()) {
                    // Moves the connection out and erases the entry, then posts the reset, so that
                    // the connection is not destroyed while it runs its own handler.
                    auto gone = std::move(it->second.second);
                    self->sockets.erase(it);
                    self->owner->post([gone = std::move(gone)]() mutable { gone.reset(); });
                }
                self->emit(
                    id,
                    {{"type", "close"}, {"code", code}, {"reason", reason}, {"wasClean", clean}});
            }};
        // A placeholder entry counts toward max_sockets before the connection exists. If closed
        // runs during connection::open and erases the entry, the find below fails and conn is
        // released when open returns.
        sockets[id] = {inv.window_label, nullptr};
        auto conn = connection::open(std::get<socket_target>(target), std::move(handlers));
        if (auto it = sockets.find(id); it != sockets.end()) {
            it->second.second = std::move(conn);
        }
        // The id is returned even if the socket has already closed, in which case its close event
        // has already been emitted.
        r.resolve(json{{"socket", id}});
    }

    void send(const invocation& inv, const responder& r) {
        auto id = socket_of(inv.args);
        auto data = inv.args.find("data");
        auto binary = inv.args.find("binary");
        if (!id) {
            r.reject(shell::arg_failure("send", "socket", "expected an unsigned integer"));
            return;
        }
        if (data == inv.args.end() || !data->is_string()) {
            r.reject(shell::arg_failure("send", "data", "expected a string"));
            return;
        }
        if (binary == inv.args.end() || !binary->is_boolean()) {
            r.reject(shell::arg_failure("send", "binary", "expected a boolean"));
            return;
        }
        auto it = sockets.find(*id);
        // A null connection means open has not yet stored it, or closed already took it, so both
        // count as not open.
        if (it == sockets.end() || !it->second.second) {
            r.reject("the hub socket is not open");
            return;
        }
        std::string bytes = data->get<std::string>();
        // Binary data arrives as base64 and is decoded to raw bytes; text is sent as given.
        if (binary->get<bool>()) {
            auto decoded = shell::base64_decode(bytes);
            if (!decoded) {
                r.reject(shell::arg_failure("send", "data", "expected base64"));
                return;
            }
            bytes = std::move(*decoded);
        }
        // send gives a reason only on failure, and that reason becomes the rejection.
        if (auto failed = it->second.second->send(bytes, binary->get<bool>())) {
            r.reject(*failed);
            return;
        }
        r.resolve(nullptr);
    }

    void close(const invocation& inv, const responder& r) {
        auto id = socket_of(inv.args);
        if (!id) {
            r.reject(shell::arg_failure("close", "socket", "expected an unsigned integer"));
            return;
        }
        // An unknown or already closed id still resolves, so repeated closes are harmless.
        if (auto it = sockets.find(*id); it != sockets.end() && it->second.second) {
            it->second.second->close();
        }
        r.resolve(nullptr);
    }

    // Ends the sockets of one window, or of all; no events follow.
    void drop(const std::string* window_label) {
        for (auto it = sockets.begin(); it != sockets.end();) {
            if (window_label == nullptr || it->second.first == *window_label) {
                // Erasing releases the map's reference to the connection; no handler here emits
                // anything.
                it = sockets.erase(it);
            } else {
                ++it;
            }
        }
    }
};

hub_socket_plugin::hub_socket_plugin() : m_impl(std::make_shared<impl>()) {}

hub_socket_plugin::~hub_socket_plugin() = default;

std::optional<int> hub_socket_plugin::init(shell::app& a) {
    m_impl->owner = &a;
    m_impl->hub_origin = shell::hub_socket_origin(a.config().deployment);
    return std::nullopt;
}

std::map<std::string, shell::plugin_command> hub_socket_plugin::commands() {
    auto self = m_impl;
    // Each command captures the shared impl, so a bound command keeps impl alive while the app
    // holds it.
    auto bind = [self](void (impl::*method)(const invocation&, const responder&)) {
        return [self, method](const invocation& inv, const responder& r) {
            ((*self).*method)(inv, r);
        };
    };
    // Answers go to the page on the same ordered path as the events, so this
    // answer arrives only after every event emitted before it.
    auto read = [](const invocation&, const responder& r) { r.resolve(nullptr); };
    return {{"open", bind(&impl::open)},
            {"send", bind(&impl::send)},
            {"close", bind(&impl::close)},
            {"read", read}};
}

void hub_socket_plugin::page_gone(shell::app&, const std::string& window_label) {
    m_impl->drop(&window_label);
}

void hub_socket_plugin::shutdown(shell::app&) {
    m_impl->drop(nullptr);
}

} // namespace hub_socket
