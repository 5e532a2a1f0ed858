#include "plugins/deep_link/deep_link_args.hpp"

#include <algorithm>
#include <cctype>

namespace shell {

std::optional<std::string> url_scheme(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        bool ok =
            std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) {
            return std::nullopt;
        }
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return scheme;
}

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& schemes) {
    if (argv.size() != 2) {
        return std::nullopt;
    }
    const std::string& arg = argv[1];
    auto scheme = url_scheme(arg);
    if (!scheme) {
        return std::nullopt;
    }
    // A URL needs more than its scheme; "tormvale-wendrell:" alone is no link.
    if (arg.size() <= scheme->size() + 1) {
        return std::nullopt;
    }
    // Control characters and spaces never occur in a URL that a browser or
    // the desktop hands over; refusing them keeps odd argv text out of the page.
    if (std::any_of(arg.begin(), arg.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
        return std::nullopt;
    }
    for (const auto& s : schemes) {
        std::string lower(s);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == *scheme) {
            return arg;
        }
    }
    return std::nullopt;
}

} // namespace shell
