#include "shell/serve.hpp"

#include "shell/content_type.hpp"
#include "shell/utf8.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace shell {
namespace {

constexpr std::string_view entry_page = "index.html";

std::string_view strip_scheme_and_host(std::string_view uri) {
    std::size_t scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) {
        return uri;
    }
    std::size_t path_start = uri.find('/', scheme_end + 3);
    return path_start == std::string_view::npos ? std::string_view() : uri.substr(path_start);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A "%" that is not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

std::string resolve_request_path(std::string_view uri) {
    std::size_t end = uri.find_first_of("?#");
    std::string_view path = strip_scheme_and_host(uri.substr(0, end));
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::string decoded = to_valid_utf8(percent_decode(path));
    if (decoded.empty()) {
        return std::string(entry_page);
    }
    if (decoded.starts_with('/')) {
        decoded.erase(0, 1);
    }
    return decoded;
}

served_asset serve_request(const asset_table& assets, std::string_view request_uri) {
    std::string path = resolve_request_path(request_uri);

    // A body that does not decode is treated like a missing file, so a
    // damaged entry still ends at the entry page instead of an empty answer.
    std::array<std::string, 4> candidates{
        "/" + path,
        "/" + path + ".html",
        "/" + path + "/index.html",
        "/" + std::string(entry_page),
    };
    for (std::string& key : candidates) {
        served_asset served;
        // A file stored as-is is answered from the table's storage itself.
        served.stored = assets.stored(key);
        if (!served.stored) {
            std::optional<std::string> body = assets.get(key);
            if (!body) {
                continue;
            }
            served.body = std::move(*body);
        }
        served.content_type = content_type_for(served.bytes(), path);
        served.key = std::move(key);
        return served;
    }
    // Only a build without the page gets here; answer an empty page rather
    // than fail the web view's load.
    served_asset empty;
    empty.content_type = "text/html";
    return empty;
}

} // namespace shell
