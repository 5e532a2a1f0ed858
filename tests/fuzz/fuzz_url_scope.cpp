// The HTTP plug-in's allowlist and redirects: a request address and a
// redirect's Location (the input's first line and the rest) are parsed,
// checked against an allowlist shaped like the program's, and resolved.

#include "plugins/http/scope.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace {

const shell::url_scope& scope() {
    static const shell::url_scope s({"https://core.tormvale.example/*",
                                     "https://signin.tormvale.example/*",
                                     "https://hub.tormvale.example:8443/*", "http://localhost:*/*",
                                     "http://127.0.0.1:*/*", "http://[::1]:*/*"});
    return s;
}

void look_at(const shell::request_url& url) {
    (void)scope().allows(url);
    (void)url.text();
    (void)url.origin();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto newline = input.find('\n');
    std::string_view address = input.substr(0, newline);
    std::string_view location =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    try {
        (void)shell::url_pattern::parse(address);
    } catch (const std::invalid_argument&) {
        // A malformed pattern is refused by throwing; that is its contract.
    }
    auto url = shell::request_url::parse(address);
    if (!url) {
        return 0;
    }
    look_at(*url);
    if (auto next = url->resolve(location)) {
        look_at(*next);
    }
    return 0;
}
