#pragma once

#include "shell/app.hpp"

#include <functional>
#include <string>
#include <vector>

namespace app_lib {

// Starts the program: installs the command table and the plug-ins, builds
// the generated context on a thread of its own, then runs the event loop on
// the calling (main) thread until the program ends. Returns the exit status:
// 0 for a normal end and a second instance, 101 when start-up fails.
// `on_ready` runs after the set-up hook; test builds use it. Main thread only.
int run(const std::vector<std::string>& args, std::function<void(shell::app&)> on_ready = {});

} // namespace app_lib
