#pragma once

// The shell's plug-ins. Each is registered by the program with
// builder::add_plugin, in the order the program chooses.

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

// A start-up script for main frames that keeps the engine's context menu
// out of everything but text fields.
class no_context_menu_plugin : public plugin {
public:
    std::string name() const override { return "no-context-menu"; }
    std::vector<std::string> main_frame_scripts() const override;
};

// Opens addresses in the user's default browser ("plugin:shell|open").
class opener_plugin : public plugin {
public:
    std::string name() const override { return "shell"; }
    std::map<std::string, plugin_command> commands() override;
};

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

// The path of the running executable, or an empty text.
std::string executable_path();

} // namespace shell
