#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Standard base64 with padding: binary payloads cross the command bridge as
// JSON text in this form. Any thread.
std::string base64_encode(std::string_view bytes);

// Strict: padded, standard alphabet, no white space; nothing for anything else.
std::optional<std::string> base64_decode(std::string_view text);

} // namespace shell
