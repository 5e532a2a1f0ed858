/*
 * Maps a command name to its command_id by a linear scan of a fixed ten-entry table, returning
 * nothing for any other name.
 */
#include "lib/command_table.hpp"

#include <array>
#include <utility>

namespace app_lib {
namespace {

// Each name must match its enumerator's spelling; an id left out here can never be selected, even
// though the enum declares it.
constexpr std::array<std::pair<std::string_view, command_id>, 10> table = {{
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
}};

} // namespace

std::optional<command_id> match_command(std::string_view name) {
    for (const auto& [text, id] : table) {
        // The size comparison is only a quick reject; the equality test alone decides the match.
        if (text.size() == name.size() && text == name) {
            return id;
        }
    }
    return std::nullopt;
}

} // namespace app_lib
