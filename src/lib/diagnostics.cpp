/*
 * Validates and logs the sign-in diagnostics the page reports: the arguments are read, the event
 * must be one of 22 fixed names, an optional status must lie in the HTTP range, and only then is
 * one info record written.
 */
#include "lib/diagnostics.hpp"

#include "lib/args.hpp"
#include "shell/log.hpp"

#include <array>

namespace app_lib {
namespace {

// The exact, case-sensitive set of accepted names; a name differing only in case, such as
// Window_Opened, is refused.
constexpr std::array<std::string_view, 22> auth_events = {
    "window_opened",        "window_failed",          "roster_loaded",
    "roster_failed",        "profile_loaded",         "profile_failed",
    "roster_request",       "browser_opening",        "profile_request",
    "roster_rejected",      "session_cleared",        "browser_launched",
    "profile_rejected",     "callback_received",      "callback_accepted",
    "callback_duplicate",   "callback_invalid_url",   "browser_launch_failed",
    "deep_link_listener_ready", "deep_link_listener_failed", "callback_unmatched_attempt",
    "callback_invalid_credential",
};

// The status codes that HTTP defines; anything else cannot be a response
// status and is refused rather than logged.
constexpr std::uint16_t min_status = 100;
constexpr std::uint16_t max_status = 599;

} // namespace

bool is_auth_diagnostic_event(std::string_view event) {
    for (auto name : auth_events) {
        if (name.size() == event.size() && name == event) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> record_auth_diagnostic(const nlohmann::json& args) {
    constexpr std::string_view command = "record_auth_diagnostic";
    std::string event;
    std::optional<std::uint16_t> status;
    // Event is read first, so a missing event is reported even when status is also malformed; the
    // arg_error text is returned unchanged.
    try {
        event = required_string(args, command, "event");
        status = optional_u16(args, command, "status");
    } catch (const arg_error& e) {
        return std::string(e.what());
    }
    if (!is_auth_diagnostic_event(event)) {
        return "Invalid authentication diagnostic event.";
    }
    // Runs after the event check, so an unknown event wins; status 99 or 600 is refused, 404
    // passes.
    if (status && (*status < min_status || *status > max_status)) {
        return "Invalid authentication diagnostic status.";
    }
    // With logging off the input is still validated and success returned; only the record is
    // skipped.
    if (shell::log::enabled()) {
        std::string message = "auth: " + event;
        if (status) {
            // Example: event roster_failed with status 404 logs "auth: roster_failed status=404".
            message += " status=" + std::to_string(*status);
        }
        shell::log::info("app_lib", message);
    }
    return std::nullopt;
}

} // namespace app_lib
