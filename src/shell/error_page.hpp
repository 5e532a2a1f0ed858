#pragma once

#include <string>
#include <string_view>

namespace shell {

// The page a window that shows outside pages displays when one cannot be
// loaded: light text on the window's dark background, with the engine's
// reason. The reason is escaped, so nothing in it can become markup. Pure;
// any thread.
std::string load_error_page(std::string_view reason);

} // namespace shell
