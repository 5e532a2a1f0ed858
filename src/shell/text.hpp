#pragma once

// Small text helpers that the shell's plug-ins share.

#include <string>
#include <string_view>

namespace shell {

// `s` without leading blanks and tabs and without trailing blanks, tabs and
// line ends: how header lines and SDP attribute lines are read. Any thread;
// pure.
inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// `s` with the ASCII letters A to Z in lower case: how header names and
// charset labels are compared. Any thread; pure.
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace shell
