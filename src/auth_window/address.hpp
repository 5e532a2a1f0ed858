#pragma once

// The address rules of the sign-in window: which addresses may be shown in
// it, which navigation is the sign-in callback, and which cookies belong to
// the maker. Pure functions of their arguments; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace auth_window {

// The program's deep-link scheme; the sign-in service ends a sign-in by
// navigating to an address of this scheme.
inline constexpr std::string_view callback_scheme = "tormvale-wendrell";

// Where an address leads: scheme, host and port.
struct origin {
    // Lower-case.
    std::string scheme;
    // Lower-case; an IPv6 literal without its brackets.
    std::string host;
    // The port the address names, else the scheme's default (80 for http,
    // 443 for https, -1 for any other scheme).
    int port = -1;

    bool operator==(const origin&) const = default;
};

// The origin of an absolute address, parsed by GLib's URL parser. Nothing
// when the address does not parse, names no host, or carries user
// information: "https://signin.example@elsewhere/" reads as the sign-in
// service to a person but leads elsewhere, so such an address has no origin
// this module would trust.
std::optional<origin> origin_of(std::string_view url);

// True when the address leads exactly to the sign-in service: same scheme,
// host and port as `sign_in`, and no user information. Path, query and
// fragment are not examined. Only these pages may be shown in window auth,
// so a page of the sign-in service cannot send the window, with its
// trusted-looking title, to an address of someone else's choosing.
bool is_auth_page(std::string_view url, const origin& sign_in);

// True when the address is a sign-in callback: its scheme is exactly the
// deep-link scheme. Nothing else of the callback is read here; the page
// checks the rest.
bool is_auth_callback(std::string_view url);

// True when a cookie's domain belongs to the maker: with every leading "."
// removed it equals one of `maker_domains` or ends with "." followed by one
// of them. Exact byte comparison, case included. Clearing the sign-in
// session must never touch the cookies of other sites.
bool is_tormvale_cookie(std::string_view domain, const std::vector<std::string>& maker_domains);

} // namespace auth_window
