#pragma once

// Reading command arguments: each argument is read from the key of its own
// name; unknown keys are ignored; a required argument must be present and of
// its type, an optional one may be absent or null. Failures carry the text
// the page sees.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace app_lib {

// An argument failure; what() is the full text for the page.
class arg_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string required_string(const nlohmann::json& args, std::string_view command,
                            std::string_view key);

std::optional<std::uint16_t> optional_u16(const nlohmann::json& args, std::string_view command,
                                          std::string_view key);

// "invalid args `<key>` for command `<command>`: <message>"
std::string arg_failure(std::string_view command, std::string_view key, std::string_view message);

} // namespace app_lib
