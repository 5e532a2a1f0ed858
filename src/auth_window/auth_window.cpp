#include "auth_window/auth_window.hpp"

#include "shell/cookies.hpp"
#include "shell/log.hpp"

#include <algorithm>

namespace auth_window {
namespace {

constexpr std::string_view log_target = "app_lib::auth_window";

std::optional<std::string> deployment_origin(const shell::app& app, const char* key) {
    const auto& deployment = app.config().deployment;
    auto it = deployment.find(key);
    if (it == deployment.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

shell::window_options auth_window_options(shell::app& app, const origin& sign_in,
                                          const std::string& url) {
    shell::window_options options;
    shell::window_config& c = options.config;
    c.label = std::string(window_label);
    // An absolute address is loaded as an external page, never looked up
    // among the embedded files.
    c.url = url;
    c.title = "TORMVALE AUTH";
    c.width = 480;
    c.height = 760;
    c.min_width = 360;
    c.min_height = 560;
    c.background = "#040908";
    c.center = true;
    c.parent = std::string(main_label);
    options.decide_navigation = [&app, sign_in](const std::string& target) {
        return on_auth_navigation(app, sign_in, target);
    };
    // The shell refuses every request of a page to open a window of its own,
    // so links with a new target and scripts' window opening in window auth
    // open nothing anywhere. The window gets no command bridge either:
    // windows created at run time never hold one.
    return options;
}

// Window work of open_auth_window, on the main thread.
std::optional<std::string> open_on_main(shell::app& app, const origin& sign_in,
                                        const std::string& url) {
    if (app.has_window(window_label)) {
        if (!app.navigate(window_label, url)) {
            return "the window " + std::string(window_label) + " could not be navigated";
        }
        app.present(window_label);
        return std::nullopt;
    }
    if (!app.has_window(main_label)) {
        return std::string(main_missing);
    }
    return app.create_window(auth_window_options(app, sign_in, url));
}

} // namespace

std::optional<origin> sign_in_origin(const shell::app& app) {
    std::optional<std::string> text = deployment_origin(app, "signIn");
    return text ? origin_of(*text) : std::nullopt;
}

std::vector<std::string> maker_domains(const shell::app& app) {
    std::vector<std::string> domains;
    for (const char* key : {"signIn", "core"}) {
        std::optional<std::string> text = deployment_origin(app, key);
        std::optional<origin> o = text ? origin_of(*text) : std::nullopt;
        if (!o) {
            continue;
        }
        std::string domain = shell::registrable_domain(o->host);
        if (std::find(domains.begin(), domains.end(), domain) == domains.end()) {
            domains.push_back(std::move(domain));
        }
    }
    return domains;
}

void open_auth_window(shell::app& app, std::string url, done_fn done) {
    // The address decides what the window with the sign-in title shows, so it
    // is checked before any window is looked at: a page that could open the
    // window on any address could dress a page of its own choosing as the
    // maker's sign-in.
    std::optional<origin> sign_in = sign_in_origin(app);
    if (!sign_in || !is_auth_page(url, *sign_in)) {
        done(std::string(invalid_address));
        return;
    }
    app.post([&app, sign_in = *sign_in, url = std::move(url), done = std::move(done)] {
        done(open_on_main(app, sign_in, url));
    });
}

void forget_auth_session(shell::app& app, done_fn done) {
    app.post([&app, done = std::move(done)] {
        if (!app.has_window(main_label)) {
            done(std::string(main_missing));
            return;
        }
        std::vector<std::string> domains = maker_domains(app);
        app.delete_cookies(
            [domains](const shell::cookie_info& cookie) {
                return cookie.domain && is_tormvale_cookie(*cookie.domain, domains);
            },
            done);
    });
}

bool on_auth_navigation(shell::app& app, const origin& sign_in, const std::string& url) {
    if (is_auth_callback(url)) {
        // The callback carries the session token: it is never loaded, only
        // handed to the program's own page.
        hand_over(app, url);
        return false;
    }
    return is_auth_page(url, sign_in);
}

void hand_over(shell::app& app, const std::string& url) {
    shell::log::info(log_target, "auth: window_callback");
    // Only window main holds the bridge, so only it can hear the event; the
    // address never becomes script text, it travels as JSON data.
    app.emit_to(std::string(main_label), std::string(callback_event), url);
    app.post_after(close_delay, [&app] {
        if (app.has_window(window_label)) {
            app.close_window(window_label);
        }
    });
}

} // namespace auth_window
