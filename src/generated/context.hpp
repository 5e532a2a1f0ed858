#pragma once

#include "shell/context.hpp"

namespace generated {

// Builds the program's context from what the build generated: parses the
// configuration and the grants and opens the embedded asset table. Throws
// std::runtime_error when a generated document is malformed.
shell::context build_context();

} // namespace generated
