#pragma once

#include <optional>
#include <string_view>

namespace app_lib {

// The program's own commands, offered to the page of any window of the
// program that holds the bridge.
enum class command_id {
    exit_app,
    record_auth_diagnostic,
    pelkor_live_configured,
    pelkor_live_publish,
    pelkor_live_close,
    pelkor_live_telemetry,
    check_arch_update,
    download_arch_update,
    forget_auth_session,
    open_auth_window,
};

// Only an exact, case-sensitive match of a command name selects a command.
std::optional<command_id> match_command(std::string_view name);

} // namespace app_lib
