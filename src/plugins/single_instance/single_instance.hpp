#pragma once

// The single-instance plug-in.

#include "shell/app.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// One instance per desktop session. The first instance owns the session-bus
// name "<identifier>.SingleInstance"; a later start hands its argument list
// and working directory to it and ends with status 0 before any window
// shows. Without a session bus the program runs unguarded.
class single_instance_plugin : public plugin {
  public:
    using callback =
        std::function<void(app&, const std::vector<std::string>& args, const std::string& cwd)>;

    explicit single_instance_plugin(callback on_secondary_launch);
    ~single_instance_plugin() override;

    std::string name() const override { return "single-instance"; }
    std::optional<int> init(app& a) override;
    void shutdown(app& a) override;

    // Gives the bus name up, so that a process started to replace this one
    // becomes the first instance instead of handing over to a dying one.
    // Main thread only.
    void release();

  private:
    struct impl;
    std::unique_ptr<impl> m_impl;
};

} // namespace shell
