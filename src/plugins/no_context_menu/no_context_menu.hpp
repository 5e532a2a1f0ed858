#pragma once

// The program's own no-context-menu plug-in.

#include "shell/app.hpp"

#include <string>
#include <vector>

namespace shell {

// A start-up script for main frames that keeps the engine's context menu
// out of everything but text fields.
class no_context_menu_plugin : public plugin {
  public:
    std::string name() const override { return "no-context-menu"; }
    std::vector<std::string> main_frame_scripts() const override;
};

} // namespace shell
