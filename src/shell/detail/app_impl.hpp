#pragma once

// Private to the shell: the GTK side of the application.

#include "shell/app.hpp"
#include "shell/detail/gobject_ptr.hpp"
#include "shell/detail/video_layer.hpp"
#include "shell/media_message.hpp"

#include <gtk/gtk.h>
#include <list>
#include <webkit2/webkit2.h>

namespace shell {

struct window_entry {
    std::string label;
    GtkWidget* window = nullptr; // owned by GTK until destroyed
    WebKitWebView* view = nullptr;
    // The picture under the page; windows with the bridge only. Owned by its
    // widget.
    detail::video_layer* video = nullptr;
    bool has_bridge = false;
    // Counts the window's loads: a call's answer goes to the page that made
    // the call, never to a later one, whose calls are numbered anew.
    std::uint64_t page = 0;
    // Whether received media reaches the current page as bytes.
    media_message::route media;
    std::function<bool(const std::string&)> decide_navigation;
    std::function<void()> on_closed;
    std::vector<detail::signal_connection> signals;
};

// A call a page made that has not been answered yet: where its answer goes.
// The answer is JSON text, handed to the page as an event in the bridge's
// script world, as the shell's events are; no script value of the engine's
// is made or released in this process.
struct pending_call {
    std::string window_label;
    std::uint64_t page = 0;
    json id;
};

struct builder::parts {
    command_handler handler;
    std::vector<std::shared_ptr<plugin>> plugins;
    std::function<void(app&)> setup;
};

struct app::impl {
    explicit impl(context c) : ctx(std::move(c)) {}

    context ctx;
    std::vector<std::string> args;
    builder::parts parts;
    // Plug-in commands by their full name "plugin:<family>|<command>".
    std::map<std::string, plugin_command, std::less<>> plugin_commands;
    std::vector<std::string> main_frame_scripts;

    detail::g_object_ptr<WebKitWebContext> web_context;
    // The program's icon, set on every window; empty without one.
    detail::g_object_ptr<GdkPixbuf> icon;
    // Decided once from the desktop's GL when the web context is made.
    WebKitHardwareAccelerationPolicy acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    std::list<window_entry> windows;
    // The policy header of every app-scheme response, fixed at start-up.
    std::string csp;
    std::string worker_csp;
    GMainLoop* loop = nullptr;
    int exit_status = 0;
    bool running = false;
    app* self = nullptr;
    // The calls waiting for their answer, by number. A responder carries
    // only the number; the entry leaves this table on the main loop when the
    // answer is sent.
    std::map<std::uint64_t, pending_call> replies;
    std::uint64_t next_reply = 1;

    window_entry* find(std::string_view label);
    // The shell's own commands: identity and window state.
    void add_builtin_commands();
    std::optional<std::string> open_window(window_options options, bool with_bridge);
    void create_web_context();
    void load_icon();
    // Hands the page of a window with the bridge an event's JSON text, as
    // the DOM event `name` ("quorvane:event", or "quorvane:reply" for an
    // answer).
    void emit_text(window_entry& w, const std::string& text, const char* name = "quorvane:event");
    void handle_bridge_message(window_entry& w, JSCValue* message);
    // Sends the answer of call `number` and forgets the call. Main thread.
    void send_reply(std::uint64_t number, bool ok, const json& value);
    // Checks and runs one call; whatever the command throws rejects it.
    void dispatch(const invocation& inv, const responder& r);
    void dispatch_unguarded(const invocation& inv, const responder& r);
};

// The origin ("scheme://host[:port]") of a URL, or an empty text.
std::string origin_of(const std::string& url);

} // namespace shell
