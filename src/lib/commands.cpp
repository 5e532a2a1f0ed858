#include "lib/commands.hpp"

#include "auth_window/auth_window.hpp"
#include "lib/args.hpp"
#include "lib/diagnostics.hpp"
#include "pelkor_live/pelkor_live.hpp"
#include "shell/runtime.hpp"

namespace app_lib {
namespace {

// Answers a call with a command body's result: null, or its failure text.
auth_window::done_fn answer_with(const shell::responder& r) {
    return [r](std::optional<std::string> failure) {
        if (failure) {
            r.reject(*failure);
        } else {
            r.resolve(nullptr);
        }
    };
}

// The live commands carry the installation's token to the live server;
// only the program's own page in window main may drive them, whatever other
// window should ever hold the bridge.
bool live_refused(const shell::invocation& call, const shell::responder& r) {
    if (call.window_label == pelkor_live::main_window) {
        return false;
    }
    r.reject("Command " + call.command + " not allowed by ACL");
    return true;
}

} // namespace

bool dispatch_command(shell::app& app, const shell::invocation& call, const shell::responder& r) {
    auto id = match_command(call.command);
    if (!id) {
        return false;
    }
    switch (*id) {
    case command_id::exit_app:
        // The page may never see this answer: the window goes away with
        // the event loop.
        app.exit(0);
        r.resolve(nullptr);
        return true;
    case command_id::record_auth_diagnostic:
        if (auto failure = record_auth_diagnostic(call.args)) {
            r.reject(*failure);
        } else {
            r.resolve(nullptr);
        }
        return true;
    case command_id::open_auth_window: {
        std::string url;
        try {
            url = required_string(call.args, "open_auth_window", "url");
        } catch (const arg_error& e) {
            r.reject(e.what());
            return true;
        }
        shell::runtime::global().spawn([&app, url = std::move(url), r] {
            auth_window::open_auth_window(app, url, answer_with(r));
        });
        return true;
    }
    case command_id::forget_auth_session:
        shell::runtime::global().spawn(
            [&app, r] { auth_window::forget_auth_session(app, answer_with(r)); });
        return true;
    case command_id::pelkor_live_configured:
        if (!live_refused(call, r)) {
            r.resolve(pelkor_live::pelkor_live_configured(app));
        }
        return true;
    case command_id::pelkor_live_publish:
        if (!live_refused(call, r)) {
            pelkor_live::pelkor_live_publish(app, call, r);
        }
        return true;
    case command_id::pelkor_live_close:
        if (!live_refused(call, r)) {
            pelkor_live::pelkor_live_close(app, call, r);
        }
        return true;
    case command_id::pelkor_live_telemetry:
        if (!live_refused(call, r)) {
            pelkor_live::pelkor_live_telemetry(app, call, r);
        }
        return true;
    default:
        // Bodies that this build does not carry yet.
        return false;
    }
}

} // namespace app_lib
