#pragma once

// The cookie store that every window shares (they share one web context), as
// far as the program reads and clears it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One cookie of the shared store.
struct cookie_info {
    std::string name;
    // The cookie's domain without one leading "."; nothing when the cookie
    // carries none.
    std::optional<std::string> domain;
    std::string path;
};

// The answer of a cookie listing: the cookies in the store's order, or the
// store's failure text.
struct cookie_listing {
    std::vector<cookie_info> cookies;
    std::optional<std::string> error;
};

// The registrable domain of a host by the public suffix list ("b.co.uk" for
// "a.b.co.uk"), lower-cased; the host itself, lower-cased, for an IP address
// or a host whose suffix the list does not know. Any thread.
std::string registrable_domain(std::string_view host);

} // namespace shell
