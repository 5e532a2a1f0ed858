#pragma once

// The one way the program reads a JSON document that comes from outside:
// the page's command calls, the release server's manifest and feed, the
// live configuration file. Size and nesting are limited while the text is
// read, because every later step that walks the value (copying it, writing
// it out, destroying it in some library versions) recurses once per level:
// a document nested a few hundred thousand levels deep would end the
// program on its stack, whatever thread reads it.

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace shell {

// Deeper than any document the program reads (a command call nests its
// arguments about six levels, the manifest three), and shallow enough that
// walking a value recursively costs only a few tens of KiB of stack.
inline constexpr std::size_t max_json_depth = 128;

struct json_limits {
    // The longest text taken, in bytes.
    std::size_t max_bytes = 0;
    // The deepest nesting of arrays and objects taken; the top level is 1.
    std::size_t max_depth = max_json_depth;
    // Refuse an object that names a key twice: a reader that kept the first
    // and one that kept the last would disagree about what it says.
    bool unique_keys = false;
};

// Reads `text` as exactly one JSON value, with nothing but white space
// after it, within `limits`. Answers the value, or a short description of
// why it cannot be read (a syntax error, the size, the nesting, a key given
// twice). Never throws for any input. Any thread; pure.
std::variant<nlohmann::json, std::string> read_json(std::string_view text,
                                                    const json_limits& limits);

// Called for a key that an object names again, with the JSON pointer of
// that object ("" for the top level) and the key; the later value wins.
using repeated_key_observer = std::function<void(const std::string& object, const std::string& key)>;

// As above, and tells `on_repeated` of every key given twice where
// `limits.unique_keys` does not refuse them.
std::variant<nlohmann::json, std::string> read_json(std::string_view text,
                                                    const json_limits& limits,
                                                    const repeated_key_observer& on_repeated);

} // namespace shell
