#include "lib/commands.hpp"

#include "lib/diagnostics.hpp"


namespace app_lib {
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
    default:
        // Bodies that this build does not carry yet.
        return false;
    }
}

} // namespace app_lib
