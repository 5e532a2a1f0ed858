#pragma once

// The deep-link plug-in.

#include "shell/app.hpp"

#include <optional>
#include <string>
#include <vector>

namespace shell {

// Deep links: the URL that started the program, later URLs handed over by
// second launches, and registration of the schemes with the desktop.
class deep_link_plugin : public plugin {
  public:
    // The schemes come from the configuration when the plug-in starts.
    deep_link_plugin() = default;

    std::string name() const override { return "deep-link"; }
    std::optional<int> init(app& a) override;
    std::map<std::string, plugin_command> commands() override;

    // Applies the deep-link rule to an argument list; a link found there
    // becomes the current one and reaches window main as the event
    // "deep-link://new-url" with a list holding that URL. Main thread only.
    void handle_args(const std::vector<std::string>& argv);

    // Registers every scheme with the desktop: a desktop entry for the
    // running program declaring "x-scheme-handler/<scheme>", made the default
    // handler. Returns the error text on failure. Main thread only.
    std::optional<std::string> register_schemes();

    std::optional<std::string> current() const { return m_current; }

  private:
    std::vector<std::string> m_schemes;
    std::optional<std::string> m_current;
    app* m_app = nullptr;
};

} // namespace shell
