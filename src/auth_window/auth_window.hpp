#pragma once

// The sign-in window, labelled "auth": the maker's sign-in service runs its
// own pages in it. When the service finishes it navigates the window to a
// sign-in callback address; that navigation is never loaded but handed to
// the page in window main, and the window closes shortly after. The session
// itself (the attempt, the checks on the callback, the token) is the page's.

#include "auth_window/address.hpp"
#include "shell/app.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace auth_window {

inline constexpr std::string_view window_label = "auth";
inline constexpr std::string_view main_label = "main";
// The event that carries a callback address to window main.
inline constexpr std::string_view callback_event = "auth-window-callback";

inline constexpr std::string_view invalid_address = "Invalid authentication address.";
inline constexpr std::string_view main_missing = "The Quorvane window is missing.";

// How long window auth stays after a hand-over: long enough for the sign-in
// service's last page to stay on screen while the page takes the callback,
// short enough not to leave a finished sign-in page behind.
inline constexpr std::chrono::milliseconds close_delay{600};

// The answer of a command body: nothing on success, else the failure text.
using done_fn = std::function<void(std::optional<std::string> failure)>;

// The origin of the sign-in service in the deployment configuration, or
// nothing when it is absent or no usable address (every address is then
// refused). Any thread.
std::optional<origin> sign_in_origin(const shell::app& app);

// The maker's cookie domains: the registrable domains of the sign-in and
// core services' hosts. Any thread.
std::vector<std::string> maker_domains(const shell::app& app);

// The body of open_auth_window. The address is checked on the calling
// thread before anything else: an address that is not a page of the sign-in
// service fails with "Invalid authentication address." and touches no
// window. Otherwise an existing window auth is sent to the address and
// brought forward; without one, window auth is built as the child of window
// main ("The Quorvane window is missing." without main). Any thread; the
// window work runs on the main loop and `done` is called there.
void open_auth_window(shell::app& app, std::string url, done_fn done);

// The body of forget_auth_session: deletes the maker's cookies from the
// store that every window shares, stopping at the first failure with its
// text. Any thread; the cookie work runs on the main loop and `done` is
// called there.
void forget_auth_session(shell::app& app, done_fn done);

// The navigation handler of window auth: a callback address is handed over
// and cancelled; pages of the sign-in service are allowed; everything else
// is cancelled silently. Main thread only.
bool on_auth_navigation(shell::app& app, const origin& sign_in, const std::string& url);

// Hands a callback address to the page in window main and closes window
// auth `close_delay` later, without holding up the main loop. Main thread
// only.
void hand_over(shell::app& app, const std::string& url);

} // namespace auth_window
