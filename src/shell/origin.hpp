#pragma once

#include <string_view>

namespace shell {

// The scheme and host of the program's embedded content, and so the origin
// of every page the program serves itself.
inline constexpr std::string_view app_scheme = "quorvane";
inline constexpr std::string_view app_origin = "quorvane://localhost";

} // namespace shell
