#include "auth_window/address.hpp"

#include <algorithm>
#include <cctype>
#include <glib.h>
#include <memory>

namespace auth_window {
namespace {

struct uri_deleter {
    void operator()(GUri* u) const { g_uri_unref(u); }
};
using uri_ptr = std::unique_ptr<GUri, uri_deleter>;

uri_ptr parse(std::string_view url) {
    // GLib wants a NUL-terminated text; an embedded NUL would cut the
    // address short and make it read as another, so it fails instead.
    if (url.find('\0') != std::string_view::npos) {
        return nullptr;
    }
    std::string text(url);
    return uri_ptr(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

int default_port(std::string_view scheme) {
    if (scheme == "http") {
        return 80;
    }
    if (scheme == "https") {
        return 443;
    }
    return -1;
}

} // namespace

std::optional<origin> origin_of(std::string_view url) {
    uri_ptr uri = parse(url);
    if (!uri) {
        return std::nullopt;
    }
    const char* host = g_uri_get_host(uri.get());
    if (!host || !*host) {
        return std::nullopt;
    }
    // Without G_URI_FLAGS_HAS_PASSWORD the whole user information, password
    // included, is the user part; any of it, even an empty one before "@",
    // disqualifies the address.
    if (g_uri_get_userinfo(uri.get()) != nullptr) {
        return std::nullopt;
    }
    origin o;
    o.scheme = lower_ascii(g_uri_get_scheme(uri.get()));
    o.host = lower_ascii(host);
    int port = g_uri_get_port(uri.get());
    o.port = port >= 0 ? port : default_port(o.scheme);
    return o;
}

bool is_auth_page(std::string_view url, const origin& sign_in) {
    std::optional<origin> o = origin_of(url);
    return o && *o == sign_in;
}

bool is_auth_callback(std::string_view url) {
    uri_ptr uri = parse(url);
    return uri && g_uri_get_scheme(uri.get()) == callback_scheme;
}

bool is_tormvale_cookie(std::string_view domain, const std::vector<std::string>& maker_domains) {
    while (!domain.empty() && domain.front() == '.') {
        domain.remove_prefix(1);
    }
    for (const std::string& d : maker_domains) {
        if (d.empty()) {
            continue;
        }
        if (domain == d) {
            return true;
        }
        if (domain.size() > d.size() && domain.ends_with(d) &&
            domain[domain.size() - d.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

} // namespace auth_window
