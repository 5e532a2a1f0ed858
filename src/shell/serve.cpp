#include "shell/serve.hpp"

#include "shell/content_type.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace shell {
namespace {

constexpr std::string_view entry_page = "index.html";
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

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

// Replaces every maximal ill-formed subsequence with one U+FFFD, the way
// browsers decode UTF-8, so that decoded escapes never put malformed text in
// a key and the result is the same for every caller.
std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<std::uint8_t>(bytes[i]);
        std::size_t needed = 0;
        std::uint8_t lower = 0x80;
        std::uint8_t upper = 0xBF;
        if (lead <= 0x7F) {
            out.push_back(bytes[i]);
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            // Overlong forms and UTF-16 surrogates are not UTF-8.
            lower = lead == 0xE0 ? 0xA0 : 0x80;
            upper = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            // Overlong forms and code points past U+10FFFF are not UTF-8.
            lower = lead == 0xF0 ? 0x90 : 0x80;
            upper = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            out.append(replacement_character);
            ++i;
            continue;
        }
        std::size_t length = 1;
        while (length <= needed && i + length < bytes.size()) {
            auto next = static_cast<std::uint8_t>(bytes[i + length]);
            if (next < lower || next > upper) {
                break;
            }
            lower = 0x80;
            upper = 0xBF;
            ++length;
        }
        if (length == needed + 1) {
            out.append(bytes.substr(i, length));
        } else {
            // The byte that broke the sequence starts the next one.
            out.append(replacement_character);
        }
        i += length;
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
