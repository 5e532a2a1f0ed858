/*
 * Tests app_lib::record_auth_diagnostic, which takes JSON command arguments, checks the event name
 * against a fixed set and then an optional numeric status against a range. On success it writes
 * one log record under target app_lib and returns std::nullopt. On failure it returns the error
 * text and logs nothing. captured_log swaps a collecting sink into shell::log for one test and
 * removes it afterwards, so each test sees only its own records.
 */
#include "case_names.hpp"
#include "lib/diagnostics.hpp"
#include "shell/log.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace {

using nlohmann::json;

// Captures log records for the length of one test.
class captured_log {
public:
    // The sink closure captures this, so the object must outlive every record written while the
    // sink is installed.
    captured_log() {
        shell::log::set_sink([this](const shell::log::record& r) {
            // Each record becomes "target message", e.g. "app_lib auth: window_opened".
            lines.push_back(std::string(r.target) + " " + std::string(r.message));
        });
    }
    // Installing an empty sink on destruction keeps later records from reaching this object's
    // vector after it is gone.
    ~captured_log() { shell::log::set_sink({}); }
    std::vector<std::string> lines;
};

struct diag_case {
    const char* args;
    // The expected return value: std::nullopt for accepted arguments, otherwise the exact error
    // text.
    std::optional<std::string> failure;
    // The message expected after the "app_lib " target, or std::nullopt when no record may be
    // written.
    std::optional<std::string> logged;
};

class record_auth_diagnostic : public testing::TestWithParam<diag_case> {};

TEST_P(record_auth_diagnostic, validates_then_logs) {
    captured_log log;
    const auto& c = GetParam();
    EXPECT_EQ(app_lib::record_auth_diagnostic(json::parse(c.args)), c.failure);
    if (c.logged) {
        // Exactly one record is expected for each accepted call.
        EXPECT_EQ(log.lines, std::vector<std::string>{"app_lib " + *c.logged});
    } else {
        EXPECT_TRUE(log.lines.empty());
    }
}

const std::string bad_event = "Invalid authentication diagnostic event.";
const std::string bad_status = "Invalid authentication diagnostic status.";
// Type errors come in this form, naming the argument and the command, with the reason appended.
const std::string prefix_status =
    "invalid args `status` for command `record_auth_diagnostic`: ";

// Statuses 100 and 599 pass while 99 and 600 fail, so the accepted range is 100 to 599 inclusive.
// A null status counts as absent, and the log line then omits status=. Values outside u16, such as
// -1 or 65536, fail with the type error rather than the range error.
INSTANTIATE_TEST_SUITE_P(
    table, record_auth_diagnostic,
    testing::Values(
        diag_case{R"({"event":"window_opened"})", std::nullopt, "auth: window_opened"},
        diag_case{R"({"event":"window_opened","status":null})", std::nullopt,
                  "auth: window_opened"},
        diag_case{R"({"event":"callback_invalid_credential","status":100})", std::nullopt,
                  "auth: callback_invalid_credential status=100"},
        diag_case{R"({"event":"roster_failed","status":599})", std::nullopt,
                  "auth: roster_failed status=599"},
        diag_case{R"({"event":"roster_failed","status":99})", bad_status, std::nullopt},
        diag_case{R"({"event":"roster_failed","status":600})", bad_status, std::nullopt},
        // The event is checked before the status.
        diag_case{R"({"event":"Window_opened","status":600})", bad_event, std::nullopt},
        diag_case{R"({"event":"window_opened ","status":200})", bad_event, std::nullopt},
        diag_case{R"({"event":""})", bad_event, std::nullopt},
        // Ill-typed arguments fail before any check, status included.
        diag_case{R"({"event":"nope","status":-1})",
                  prefix_status + "invalid value: integer `-1`, expected u16", std::nullopt},
        diag_case{R"({"event":"nope","status":65536})",
                  prefix_status + "invalid value: integer `65536`, expected u16", std::nullopt},
        diag_case{R"({"event":"nope","status":200.5})",
                  prefix_status + "invalid type: floating point `200.5`, expected u16",
                  std::nullopt},
        diag_case{R"({"event":"nope","status":"200"})",
                  prefix_status + "invalid type: string \"200\", expected u16", std::nullopt},
        diag_case{R"({"status":200})",
                  "invalid args `event` for command `record_auth_diagnostic`: command "
                  "record_auth_diagnostic missing required key event",
                  std::nullopt},
        diag_case{R"({"event":7})",
                  "invalid args `event` for command `record_auth_diagnostic`: invalid type: "
                  "integer `7`, expected a string",
                  std::nullopt},
        // Unknown keys are ignored.
        diag_case{R"({"event":"session_cleared","extra":true})", std::nullopt,
                  "auth: session_cleared"}),
    test_names::by<&diag_case::args>{});

TEST(auth_diagnostic_events, are_exactly_the_twenty_two_names) {
    const char* names[] = {
        "window_opened",         "window_failed",           "roster_loaded",
        "roster_failed",         "profile_loaded",          "profile_failed",
        "roster_request",        "browser_opening",         "profile_request",
        "roster_rejected",       "session_cleared",         "browser_launched",
        "profile_rejected",      "callback_received",       "callback_accepted",
        "callback_duplicate",    "callback_invalid_url",    "browser_launch_failed",
        "deep_link_listener_ready", "deep_link_listener_failed",
        "callback_unmatched_attempt", "callback_invalid_credential"};
    // Each listed name must be accepted; the two refusals below show that an unlisted name and a
    // name with a trailing NUL both fail.
    for (const char* n : names) {
        EXPECT_TRUE(app_lib::is_auth_diagnostic_event(n)) << n;
    }
    EXPECT_FALSE(app_lib::is_auth_diagnostic_event("secondary_launch"));
    // The view's length of 14 includes the NUL, so the check compares the whole view rather than
    // stopping at the first NUL.
    EXPECT_FALSE(app_lib::is_auth_diagnostic_event(std::string_view("window_opened\0", 14)));
}

TEST(log, discards_records_without_a_sink) {
    shell::log::set_sink({});
    // With no sink installed, enabled() is false, yet recording a valid diagnostic still succeeds.
    EXPECT_FALSE(shell::log::enabled());
    EXPECT_EQ(app_lib::record_auth_diagnostic(json::parse(R"({"event":"window_opened"})")),
              std::nullopt);
}

} // namespace
