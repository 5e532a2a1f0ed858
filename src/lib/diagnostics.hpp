#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace app_lib {

// True for exactly the sign-in diagnostic event names the page may report.
bool is_auth_diagnostic_event(std::string_view event);

// The body of record_auth_diagnostic: reads `event` and `status`, checks
// them (an unknown event wins over a bad status) and writes the log record
// "auth: <event>" or "auth: <event> status=<n>". Returns the failure text,
// or nothing on success.
std::optional<std::string> record_auth_diagnostic(const nlohmann::json& args);

} // namespace app_lib
