#pragma once

// Reading UTF-8 from outside the program: whether bytes are well-formed, and
// the text a browser would decode from them.

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// U+FFFD, which stands for bytes that are not UTF-8.
inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the sequence that starts at `bytes[at]`, and whether it is
// well-formed. An ill-formed one is its maximal ill-formed subpart: the lead
// byte and the continuation bytes that could still have completed it, so
// the byte that broke it starts the next sequence. Overlong forms, UTF-16
// surrogates and points past U+10FFFF are ill-formed. Pure.
struct utf8_sequence {
    std::size_t length;
    bool valid;
};
utf8_sequence next_utf8_sequence(std::string_view bytes, std::size_t at);

// Whether every sequence of `bytes` is well-formed. Pure; no copy.
bool is_utf8(std::string_view bytes);

// `bytes` with each maximal ill-formed subpart replaced by one U+FFFD, the
// way browsers decode UTF-8, so the result is the same for every caller.
// Pure.
std::string to_valid_utf8(std::string_view bytes);

} // namespace shell
