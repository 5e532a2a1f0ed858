#pragma once

#include <string>

namespace shell {

// The path of the running executable, or an empty text. Any thread.
std::string executable_path();

} // namespace shell
