#pragma once

#include "shell/command.hpp"
#include "shell/context.hpp"
#include "shell/cookies.hpp"
#include "shell/media_unit.hpp"
#include "shell/origin.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class app;

// A unit of shell behaviour that the program registers by name. Plug-ins are
// initialised in registration order before any window exists.
class plugin {
  public:
    virtual ~plugin() = default;

    // The family name of the plug-in's commands ("plugin:<name>|<command>").
    virtual std::string name() const = 0;

    // Called once on the main thread before any window is created. Returning
    // an exit status ends the program with it before any window shows.
    virtual std::optional<int> init(app&) { return std::nullopt; }

    // Scripts run at document start in the main frame of every page of every
    // window. Fixed texts: values never get spliced into them.
    virtual std::vector<std::string> main_frame_scripts() const { return {}; }

    // The plug-in's commands by their short name. Each runs only after the
    // capability grants allowed it.
    virtual std::map<std::string, plugin_command> commands() { return {}; }

    // Called on the main thread when the page of a window with the bridge
    // has gone (another one starts loading, or its web process ended):
    // whatever the plug-in keeps for that page's calls ends with it.
    virtual void page_gone(app&, const std::string& /*window_label*/) {}

    // Called on the main thread right before the event loop ends.
    virtual void shutdown(app&) {}
};

// Options of a window created while the program runs (for example the
// sign-in window). Windows created this way hold no command bridge.
struct window_options {
    window_config config;
    // Called on the main thread for every top-level navigation of the window
    // with the target URL; return false to cancel it.
    std::function<bool(const std::string& url)> decide_navigation;
    // Called on the main thread when the window has gone away.
    std::function<void()> on_closed;
};

// A box of a page, in the page's (CSS) pixels, and the colour (0xRRGGBB)
// the window shows where the page leaves its background to it.
struct video_placement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::uint32_t backdrop = 0;
};

struct video_size {
    int width = 0;
    int height = 0;
};

// One decoded picture as the window draws it: rows of 32-bit pixels, blue,
// green, red and an unused byte in memory order.
struct video_picture {
    int width = 0;
    int height = 0;
    int stride = 0;
    const std::uint8_t* data = nullptr;
    // Keeps `data` alive as long as the window may draw it.
    std::shared_ptr<const void> owner;
};

class builder {
  public:
    builder();
    ~builder();
    builder(builder&&) noexcept;

    // The handler of the program's own commands. Main thread only.
    builder& invoke_handler(command_handler handler);
    // Registers a plug-in; registration order is initialisation order.
    builder& add_plugin(std::shared_ptr<plugin> p);
    // Runs once the windows of the configuration exist.
    builder& setup(std::function<void(app&)> hook);

    // Builds the application. Main thread only. Throws std::runtime_error
    // when the display cannot be opened.
    std::unique_ptr<app> build(context ctx, std::vector<std::string> args);

  private:
    friend class app;
    struct parts;
    std::unique_ptr<parts> m_parts;
};

class app {
  public:
    ~app();
    app(const app&) = delete;
    app& operator=(const app&) = delete;

    // Initialises the plug-ins, creates the configured windows, runs the setup
    // hook and then the event loop until the program exits. Returns the exit
    // status. Main thread only; call once.
    int run();

    // Ends the event loop with the given status; when no loop runs, ends the
    // process at once. Any thread; runs on the main loop.
    void exit(int status);

    // Runs a function on the main loop. Any thread.
    void post(std::function<void()> fn);

    // Runs a function on the main loop once the delay has passed; the loop
    // goes on serving everything else meanwhile. Any thread.
    void post_after(std::chrono::milliseconds delay, std::function<void()> fn);

    // Sends an event with a JSON payload to the page of the window with the
    // label; nothing happens when no such window exists. The payload reaches
    // the page as data, never as script text. Any thread; runs on the main loop.
    void emit_to(std::string label, std::string event, json payload);

    // Hands a received media unit to the page of the window with the label
    // as bytes (an ArrayBuffer in a "quorvane:media" event) once the
    // program's web-process extension has announced itself for that page,
    // and until then as the event `event` (shell::media_event, base64), in
    // order with the events emitted before and after it; nothing happens
    // when no such window with a command bridge exists. Any thread; runs on
    // the main loop.
    void send_media_to(std::string label, std::string event, const media_unit& unit);

    // Places a window's native video picture under its page, in the box
    // `where` names in the page's own (CSS) pixels, or takes it away
    // (nullopt). While it is placed the page's background is the window's
    // (`video_placement::backdrop`) and the web view draws over the picture
    // with its transparency: whatever the page draws in the box (head-up
    // instruments, dialogs) stays over the picture. Gives the box's size in
    // the window's pixels, or nullopt when the window cannot show a picture
    // under its page (no such window with a command bridge, or a display
    // without transparent windows). Main thread only.
    std::optional<video_size> place_video(std::string_view label,
                                          std::optional<video_placement> where);
    // The picture to show next in the window's box; dropped when none is
    // placed. Any thread; drawn on the main loop at the window's next paint.
    void show_video_picture(std::string label, video_picture picture);

    // Main thread only.
    bool has_window(std::string_view label) const;
    // Creates a window at run time, or fails with the reason. Main thread only.
    std::optional<std::string> create_window(window_options options);
    // Loads a URL in an existing window. Main thread only.
    bool navigate(std::string_view label, const std::string& url);
    // Shows, raises and focuses a window. Main thread only.
    void present(std::string_view label);
    // Closes a window. Main thread only.
    void close_window(std::string_view label);

    // Lists every cookie of the store that all windows share. `done` runs on
    // the main thread with the cookies or the store's failure text. Main
    // thread only.
    void list_cookies(std::function<void(cookie_listing)> done);
    // Deletes, one after the other in the store's order, every cookie that
    // `select` picks. The first failure ends the run: `done` gets that
    // failure's text (or the listing's) and the remaining cookies stay as
    // they are; cookies deleted before it stay deleted. `done` gets nothing
    // when every picked cookie is gone. `select` and `done` run on the main
    // thread. Main thread only.
    void delete_cookies(std::function<bool(const cookie_info&)> select,
                        std::function<void(std::optional<std::string> error)> done);

    const app_config& config() const;
    const context& ctx() const;
    // The program's argument list as it was started, program path first.
    const std::vector<std::string>& args() const;

    // The GTK side, private to the shell's own modules.
    struct impl;
    impl& internals() { return *m_impl; }

  private:
    friend class builder;
    explicit app(std::unique_ptr<impl> p);
    std::unique_ptr<impl> m_impl;
};

} // namespace shell
