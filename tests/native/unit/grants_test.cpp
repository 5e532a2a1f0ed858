/*
 * Tests shell::capability_set, built from a JSON document of window labels, permission names and
 * an HTTP scope. check returns std::nullopt when a command may run and the refusal text otherwise.
 * holds_grants tells whether a window label is listed, and from_json throws std::runtime_error on
 * a malformed document.
 */
#include "case_names.hpp"
#include "shell/grants.hpp"

#include <gtest/gtest.h>

namespace {

using shell::capability_set;

// A function-local static parses the document once and shares it across all cases.
const capability_set& grants() {
    static const capability_set set = capability_set::from_json(nlohmann::json::parse(R"({
        "windows": ["main"],
        "permissions": ["plugin:window|is_fullscreen", "plugin:shell|open", "plugin:http|fetch"],
        "httpScope": ["https://core.example/*", "http://127.0.0.1:*/*"]
    })"));
    return set;
}

// The app's own origin, passed to check as the only origin that grants apply to.
constexpr const char* app = "quorvane://localhost";

struct grant_case {
    const char* command;
    const char* window;
    const char* origin;
    bool allowed;
};

class grant_check : public testing::TestWithParam<grant_case> {};

TEST_P(grant_check, decides_by_command_window_and_origin) {
    const auto& c = GetParam();
    // A command passes only when it is in permissions, the window is in windows and the origin
    // equals app; as the cases show, all three comparisons are exact.
    auto refused = grants().check(c.command, c.window, c.origin, app);
    if (c.allowed) {
        // The streamed *refused is evaluated only when the expectation fails, which is exactly
        // when refused holds a value.
        EXPECT_FALSE(refused.has_value()) << *refused;
    } else {
        ASSERT_TRUE(refused.has_value());
        // Every refusal carries this one message, whichever of the three checks failed.
        EXPECT_EQ(*refused, std::string("Command ") + c.command + " not allowed by ACL");
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, grant_check,
    testing::Values(grant_case{"plugin:window|is_fullscreen", "main", app, true},
                    grant_case{"plugin:shell|open", "main", app, true},
                    // Not granted at all.
                    grant_case{"plugin:window|destroy", "main", app, false},
                    grant_case{"plugin:process|exit", "main", app, false},
                    // Granted, but from the sign-in window or a remote page.
                    grant_case{"plugin:shell|open", "auth", app, false},
                    grant_case{"plugin:shell|open", "main", "https://signin.example", false},
                    grant_case{"plugin:shell|open", "main", "", false},
                    // Names are exact: no prefix or case games.
                    grant_case{"plugin:shell|open2", "main", app, false},
                    grant_case{"plugin:Shell|open", "main", app, false},
                    grant_case{"plugin:shell|open", "Main", app, false}),
    test_names::by<&grant_case::command>{});

TEST(grants, only_named_windows_hold_grants) {
    EXPECT_TRUE(grants().holds_grants("main"));
    EXPECT_FALSE(grants().holds_grants("auth"));
    EXPECT_EQ(grants().http_scope().size(), 2u);
}

TEST(grants, malformed_document_fails_at_start_up) {
    // A document without permissions, and one whose window labels are not strings, both throw.
    EXPECT_THROW(capability_set::from_json(nlohmann::json::parse(R"({"windows": ["main"]})")),
                 std::runtime_error);
    EXPECT_THROW(capability_set::from_json(
                     nlohmann::json::parse(R"({"windows": [1], "permissions": []})")),
                 std::runtime_error);
}

} // namespace
