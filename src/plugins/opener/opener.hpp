#pragma once

// The URL-opener plug-in.

#include "shell/app.hpp"

#include <string>

namespace shell {

// Opens addresses in the user's default browser ("plugin:shell|open").
class opener_plugin : public plugin {
  public:
    std::string name() const override { return "shell"; }
    std::map<std::string, plugin_command> commands() override;
};

} // namespace shell
