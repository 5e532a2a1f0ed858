#pragma once

// The process plug-in.

#include "shell/app.hpp"

#include <functional>
#include <optional>
#include <string>

namespace shell {

// Restarts the program ("plugin:process|restart").
class process_plugin : public plugin {
  public:
    // Runs right before the replacement process starts; the single-instance
    // plug-in's release goes here.
    explicit process_plugin(std::function<void()> before_restart = {});

    std::string name() const override { return "process"; }
    std::optional<int> init(app& a) override;
    std::map<std::string, plugin_command> commands() override;

  private:
    std::function<void()> m_before_restart;
    app* m_app = nullptr;
};

} // namespace shell
