#include "command.hpp"

#include "log.hpp"

#include <atomic>
#include <exception>
#include <set>

namespace shell {

struct responder::state {
    std::string command;
    deliver_fn deliver;
    std::atomic<bool> answered{false};

    bool claim() { return !answered.exchange(true, std::memory_order_acq_rel); }

    ~state() {
        if (claim() && deliver) {
            deliver(false, json("Command " + command + " was dropped"));
        }
    }
};

responder::responder(std::string command, deliver_fn deliver) : m_state(std::make_shared<state>()) {
    m_state->command = std::move(command);
    m_state->deliver = std::move(deliver);
}

void responder::resolve(json value) const {
    if (m_state->claim()) {
        m_state->deliver(true, std::move(value));
    }
}

void responder::reject(const std::string& error) const {
    if (m_state->claim()) {
        m_state->deliver(false, json(error));
    }
}

namespace {

// One open object or array while a call is read, for finding repeated keys.
struct open_value {
    bool object = false;
    std::string pointer;
    std::set<std::string> keys;
    std::string key;       // objects: the member being read
    std::size_t index = 0; // arrays: the next element's index
};

// A key as one step of a JSON pointer.
std::string pointer_step(std::string_view key) {
    std::string out;
    for (char c : key) {
        out += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    }
    return out;
}

} // namespace

std::optional<bridge_call> parse_bridge_call(std::string_view text) {
    // The reader keeps the last of two equal keys without a word; the keys
    // of every object are noted as they are read, so that a command with a
    // strict record can refuse one that hides a second value.
    std::vector<open_value> open;
    std::vector<repeated_key> repeated;
    auto child_pointer = [&open]() -> std::string {
        if (open.empty()) {
            return "";
        }
        open_value& parent = open.back();
        return parent.pointer + "/" +
               (parent.object ? pointer_step(parent.key) : std::to_string(parent.index++));
    };
    json::parser_callback_t note = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start: {
            std::string pointer = child_pointer();
            open.push_back(
                {event == json::parse_event_t::object_start, std::move(pointer), {}, {}, 0});
            break;
        }
        case json::parse_event_t::key:
            if (!open.empty() && parsed.is_string()) {
                open_value& o = open.back();
                o.key = parsed.get<std::string>();
                if (!o.keys.insert(o.key).second) {
                    repeated.push_back({o.pointer, o.key});
                }
            }
            break;
        case json::parse_event_t::value:
            if (!open.empty() && !open.back().object) {
                ++open.back().index;
            }
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            if (!open.empty()) {
                open.pop_back();
            }
            break;
        }
        return true;
    };
    json call = json::parse(text, note, false);
    if (call.is_discarded() || !call.is_object() || !call.contains("id") || !call.contains("cmd") ||
        !call["cmd"].is_string()) {
        return std::nullopt;
    }
    bridge_call out{call["id"], call["cmd"].get<std::string>(), json::object(), {}};
    if (call.contains("args") && !call["args"].is_null()) {
        out.args = call["args"];
        for (auto& r : repeated) {
            if (r.object == "/args" || r.object.starts_with("/args/")) {
                out.repeated_keys.push_back({r.object.substr(5), std::move(r.key)});
            }
        }
    }
    return out;
}

bool responder::answered() const {
    return m_state->answered.load(std::memory_order_acquire);
}

void run_guarded(const std::string& command, const responder& r,
                 const std::function<void()>& body) {
    std::string reason;
    try {
        body();
        return;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown failure";
    }
    log::write(log::level::error, "shell", "command " + command + " threw: " + reason);
    r.reject("Command " + command + " failed: " + reason);
}

} // namespace shell
