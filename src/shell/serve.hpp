#pragma once

// Answers the page's requests for embedded content from the asset table.

#include "shell/assets.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct served_asset {
    // The file as built, decoded for this answer (empty when `stored` holds
    // it, or when not even the entry page exists).
    std::string body;
    // A file stored as-is (a format compressed already): a view of the
    // program's read-only data, answered without a copy.
    std::optional<std::string_view> stored;
    // The bare content type, without parameters.
    std::string content_type;
    // The table key that answered ("/index.html" for every fallback), or
    // empty when nothing did.
    std::string key;

    // The file as built, wherever it is held.
    std::string_view bytes() const { return stored ? *stored : std::string_view(body); }
};

// The table path a request names, without its leading "/": the URI's path
// with query and fragment dropped, one trailing "/" removed and percent
// escapes decoded (bytes that are not UTF-8 become U+FFFD). An empty path
// names "index.html". `uri` is either a full URI
// ("quorvane://localhost/assets/x.js?v=1") or just its path.
//
// Any thread; pure.
std::string resolve_request_path(std::string_view uri);

// The response to a request of the page. A path that names no file falls back
// to path + ".html", path + "/index.html" and finally the entry page, so no
// request fails for a missing file. The content type comes from the body and
// the requested path, never from the key that was found.
//
// Any thread.
served_asset serve_request(const asset_table& assets, std::string_view request_uri);

} // namespace shell
