// The command bridge's entry for the program's own commands: a call's text
// as the page sends it is read, its name matched and its arguments read the
// way each command reads them, before any window or network work.

#include "auth_window/address.hpp"
#include "lib/args.hpp"
#include "lib/command_table.hpp"
#include "lib/diagnostics.hpp"
#include "shell/command.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto call = shell::parse_bridge_call(text);
    if (!call) {
        return 0;
    }
    auto id = app_lib::match_command(call->command);
    if (!id) {
        return 0;
    }
    // An argument failure is an answer to the page; anything else thrown
    // here would be a fault of the reader.
    try {
        switch (*id) {
        case app_lib::command_id::record_auth_diagnostic:
            (void)app_lib::record_auth_diagnostic(call->args);
            break;
        case app_lib::command_id::open_auth_window: {
            std::string url = app_lib::required_string(call->args, "open_auth_window", "url");
            static const auth_window::origin sign_in{"https", "signin.tormvale.example", 443};
            (void)auth_window::is_auth_page(url, sign_in);
            break;
        }
        case app_lib::command_id::pelkor_live_close:
            (void)app_lib::required_string(call->args, "pelkor_live_close", "resource");
            break;
        case app_lib::command_id::download_arch_update:
            (void)app_lib::required_string(call->args, "download_arch_update", "version");
            break;
        default:
            break;
        }
    } catch (const app_lib::arg_error&) {
    }
    return 0;
}
