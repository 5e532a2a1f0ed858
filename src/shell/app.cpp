#include "shell/app.hpp"

#include "shell/detail/app_impl.hpp"
#include "shell/log.hpp"
#include "shell/media_event.hpp"
#include "shell/media_message.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace shell {

namespace scripts {
extern const std::string_view emit;
}

namespace {

struct posted {
    std::function<void()> fn;
};

gboolean run_posted_cb(gpointer data) {
    auto* p = static_cast<posted*>(data);
    // An exception must not unwind through the main loop's C frames: that
    // ends the process. It ends this one function instead.
    try {
        p->fn();
    } catch (const std::exception& e) {
        log::write(log::level::error, "shell",
                   std::string("main loop: a task failed: ") + e.what());
    } catch (...) {
        log::write(log::level::error, "shell", "main loop: a task failed");
    }
    return G_SOURCE_REMOVE;
}

void free_posted_cb(gpointer data) {
    delete static_cast<posted*>(data);
}

} // namespace

std::string origin_of(const std::string& url) {
    auto sep = url.find("://");
    if (sep == std::string::npos) {
        return {};
    }
    auto end = url.find_first_of("/?#", sep + 3);
    std::string origin = url.substr(0, end);
    // Drop user information; it is never part of an origin.
    auto at = origin.rfind('@');
    if (at != std::string::npos && at > sep) {
        origin = origin.substr(0, sep + 3) + origin.substr(at + 1);
    }
    return origin;
}

// ---- builder ---------------------------------------------------------------

builder::builder() : m_parts(std::make_unique<parts>()) {}
builder::~builder() = default;
builder::builder(builder&&) noexcept = default;

builder& builder::invoke_handler(command_handler handler) {
    m_parts->handler = std::move(handler);
    return *this;
}

builder& builder::add_plugin(std::shared_ptr<plugin> p) {
    m_parts->plugins.push_back(std::move(p));
    return *this;
}

builder& builder::setup(std::function<void(app&)> hook) {
    m_parts->setup = std::move(hook);
    return *this;
}

std::unique_ptr<app> builder::build(context ctx, std::vector<std::string> args) {
    auto p = std::make_unique<app::impl>(std::move(ctx));
    p->args = std::move(args);
    p->parts = std::move(*m_parts);
    auto a = std::unique_ptr<app>(new app(std::move(p)));
    a->m_impl->self = a.get();
    return a;
}

// ---- app -------------------------------------------------------------------

app::app(std::unique_ptr<impl> p) : m_impl(std::move(p)) {}

app::~app() {
    for (auto& w : m_impl->windows) {
        w.signals.clear();
        if (w.window) {
            gtk_widget_destroy(w.window);
        }
    }
    m_impl->windows.clear();
    if (m_impl->loop) {
        g_main_loop_unref(m_impl->loop);
    }
}

const app_config& app::config() const {
    return m_impl->ctx.config;
}
const context& app::ctx() const {
    return m_impl->ctx;
}
const std::vector<std::string>& app::args() const {
    return m_impl->args;
}

int app::run() {
    auto& d = *m_impl;
    d.add_builtin_commands();
    for (auto& p : d.parts.plugins) {
        for (auto& [name, fn] : p->commands()) {
            d.plugin_commands["plugin:" + p->name() + "|" + name] = std::move(fn);
        }
        for (auto& s : p->main_frame_scripts()) {
            d.main_frame_scripts.push_back(std::move(s));
        }
        if (auto status = p->init(*this)) {
            return *status;
        }
    }

    if (!gtk_init_check(nullptr, nullptr)) {
        throw std::runtime_error("the display could not be opened");
    }
    d.loop = g_main_loop_new(nullptr, FALSE);
    d.create_web_context();
    d.load_icon();

    for (const auto& wc : d.ctx.config.windows) {
        window_options options;
        options.config = wc;
        // Only the windows that the grants name get the command bridge; every
        // other window may show remote pages and must not reach native code.
        bool with_bridge = d.ctx.grants.holds_grants(wc.label);
        if (auto err = d.open_window(std::move(options), with_bridge)) {
            throw std::runtime_error("Failed to setup app: " + *err);
        }
    }
    if (d.parts.setup) {
        d.parts.setup(*this);
    }

    d.running = true;
    g_main_loop_run(d.loop);
    d.running = false;
    for (auto& p : d.parts.plugins) {
        p->shutdown(*this);
    }
    return d.exit_status;
}

void app::exit(int status) {
    if (!m_impl->loop) {
        std::exit(status);
    }
    post([this, status] {
        m_impl->exit_status = status;
        g_main_loop_quit(m_impl->loop);
    });
}

void app::post(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_cb, new posted{std::move(fn)}, free_posted_cb);
}

void app::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    // A timeout source of the main context: nothing waits on a thread, and
    // the function runs on the main loop like any posted one.
    auto ms = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_posted_cb, new posted{std::move(fn)},
                       free_posted_cb);
}

namespace {

std::string event_text(std::string event, json payload) {
    json message = {{"event", std::move(event)}, {"payload", std::move(payload)}};
    // Text from outside (URLs, file names) may hold invalid UTF-8; it is
    // replaced rather than allowed to abort the emit.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

void app::impl::emit_text(window_entry& w, const std::string& text, const char* name) {
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "text", "s", text.c_str());
    g_variant_dict_insert(&dict, "name", "s", name);
    // The dictionary comes back floating and the call only borrows it:
    // left floating, every event's text stays in memory for good.
    detail::g_variant_ptr arguments(g_variant_ref_sink(g_variant_dict_end(&dict)));
    webkit_web_view_call_async_javascript_function(
        w.view, scripts::emit.data(), static_cast<gssize>(scripts::emit.size()), arguments.get(),
        "quorvane-bridge", nullptr, nullptr, nullptr, nullptr);
}

void app::emit_to(std::string label, std::string event, json payload) {
    post([this, label = std::move(label), text = event_text(std::move(event), std::move(payload))] {
        window_entry* w = m_impl->find(label);
        if (!w || !w->view || !w->has_bridge) {
            return;
        }
        m_impl->emit_text(*w, text);
    });
}

void app::send_media_to(std::string label, std::string event, const media_unit& unit) {
    // The message is built on the caller's thread, so the main loop only
    // sends it on: no text, no script, no copy of the bytes there.
    std::shared_ptr<GVariant> parameters(media_message::encode(unit), g_variant_unref);
    post([this, label = std::move(label), event = std::move(event), parameters] {
        window_entry* w = m_impl->find(label);
        if (!w || !w->view || !w->has_bridge) {
            return;
        }
        if (!w->media.binary()) {
            // No extension of this build has announced itself for the page
            // (a copy of the program without it, one of another version, a
            // page still loading): the unit goes as an event, which every
            // page reads, rather than to nobody.
            if (auto decoded = media_message::decode(parameters.get())) {
                m_impl->emit_text(*w, event_text(event, media_event(*decoded)));
            }
            return;
        }
        // The message takes a reference of its own to the parameters, and
        // the send consumes the message's floating one.
        WebKitUserMessage* message = webkit_user_message_new(media_message::name, parameters.get());
        webkit_web_view_send_message_to_page(w->view, message, nullptr, nullptr, nullptr);
    });
}

std::optional<video_size> app::place_video(std::string_view label,
                                           std::optional<video_placement> where) {
    window_entry* w = m_impl->find(label);
    if (!w || !w->video) {
        return std::nullopt;
    }
    return w->video->place(where);
}

void app::show_video_picture(std::string label, video_picture picture) {
    post([this, label = std::move(label), picture = std::move(picture)]() mutable {
        window_entry* w = m_impl->find(label);
        if (w && w->video) {
            w->video->show(std::move(picture));
        }
    });
}

bool app::has_window(std::string_view label) const {
    return m_impl->find(label) != nullptr;
}

std::optional<std::string> app::create_window(window_options options) {
    return m_impl->open_window(std::move(options), false);
}

bool app::navigate(std::string_view label, const std::string& url) {
    window_entry* w = m_impl->find(label);
    if (!w || !w->view) {
        return false;
    }
    webkit_web_view_load_uri(w->view, url.c_str());
    return true;
}

void app::present(std::string_view label) {
    if (window_entry* w = m_impl->find(label)) {
        gtk_window_present(GTK_WINDOW(w->window));
    }
}

void app::close_window(std::string_view label) {
    if (window_entry* w = m_impl->find(label)) {
        gtk_window_close(GTK_WINDOW(w->window));
    }
}

void app::impl::add_builtin_commands() {
    const app_config& c = ctx.config;
    auto constant = [](json value) {
        return [value](const invocation&, const responder& r) { r.resolve(value); };
    };
    plugin_commands["plugin:app|version"] = constant(c.version);
    plugin_commands["plugin:app|name"] = constant(c.product_name);
    plugin_commands["plugin:app|identifier"] = constant(c.identifier);
    plugin_commands["plugin:window|is_fullscreen"] = [this](const invocation& inv,
                                                            const responder& r) {
        window_entry* w = find(inv.window_label);
        GdkWindow* gdk = w ? gtk_widget_get_window(w->window) : nullptr;
        r.resolve(gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    };
}

window_entry* app::impl::find(std::string_view label) {
    for (auto& w : windows) {
        if (w.label == label && w.window) {
            return &w;
        }
    }
    return nullptr;
}

} // namespace shell
