#pragma once

// The argument failure text every command answers with when an argument is
// missing or has the wrong type, shared by the program's own commands and
// the plug-ins'.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace shell {

// "invalid args `<key>` for command `<command>`: <message>"
std::string arg_failure(std::string_view command, std::string_view key, std::string_view message);

// Describes a value as a JSON decoder's messages do: its kind and, for
// scalars, the value itself ("integer `5`", "string \"x\"", "sequence").
std::string describe_value(const nlohmann::json& v);

} // namespace shell
