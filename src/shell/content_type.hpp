#pragma once

// Content types for the page's responses, from the body's leading bytes and
// the path the page asked for.

#include <string>
#include <string_view>

namespace shell {

// The bare content type (no parameters) for `bytes` served at
// `requested_path`. Unless the path ends in ".svg", a recognised leading
// signature decides; otherwise the text after the path's last "." does, and
// an unknown or missing extension answers "text/html".
//
// Any thread; pure.
std::string content_type_for(std::string_view bytes, std::string_view requested_path);

} // namespace shell
