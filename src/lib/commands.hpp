#pragma once

#include "lib/command_table.hpp"
#include "shell/app.hpp"

#include <optional>
#include <string_view>

namespace app_lib {

// The dispatcher of the command table. Returns false, without answering,
// for a name outside the table or one whose body this build lacks; the shell
// then answers "Command <name> not found". Main thread only; the commands
// that do network or file work answer later from the async runtime.
bool dispatch_command(shell::app& app, const shell::invocation& call, const shell::responder& r);

} // namespace app_lib
