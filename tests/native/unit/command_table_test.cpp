/*
 * Checks that app_lib::match_command maps each command name to its command_id by exact bytes and
 * answers nullopt for anything else.
 */
#include "lib/command_table.hpp"

#include <gtest/gtest.h>

namespace {

using app_lib::command_id;
using app_lib::match_command;

TEST(command_table, matches_each_name_exactly) {
    // Pairs of a name and the id it must map to; a command left out of this list is not checked.
    const std::pair<const char*, command_id> names[] = {
        {"exit_app", command_id::exit_app},
        {"record_auth_diagnostic", command_id::record_auth_diagnostic},
        {"pelkor_live_configured", command_id::pelkor_live_configured},
        {"pelkor_live_publish", command_id::pelkor_live_publish},
        {"pelkor_live_close", command_id::pelkor_live_close},
        {"pelkor_live_telemetry", command_id::pelkor_live_telemetry},
        {"check_arch_update", command_id::check_arch_update},
        {"download_arch_update", command_id::download_arch_update},
        {"forget_auth_session", command_id::forget_auth_session},
        {"open_auth_window", command_id::open_auth_window},
    };
    for (const auto& [name, id] : names) {
        EXPECT_EQ(match_command(name), id) << name;
    }
}

TEST(command_table, refuses_near_misses) {
    for (const char* name : {"exit", "exit_app ", "exit_appx", "Exit_app", "", "plugin:exit_app",
                             "pelkor_live_", "check_arch_updat"}) {
        // Shortened names, extensions, a case change, a trailing space, the empty name and a
        // prefixed name must all miss.
        EXPECT_EQ(match_command(name), std::nullopt) << name;
    }
    // A NUL after a valid name makes a different nine-byte key, so the comparison has to use the
    // full length.
    EXPECT_EQ(match_command(std::string_view("exit_app\0", 9)), std::nullopt);
}

} // namespace
