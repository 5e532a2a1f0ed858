#pragma once

// The release manifest ("/latest-linux.json") and the offer made from it.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace shell::updater {

// The manifest is a few hundred bytes, its notes a few KiB; anything far
// larger is not one.
inline constexpr std::size_t max_manifest_bytes = 1024 * 1024;

// This system's entry in a manifest's `platforms`.
std::string_view platform_target();

struct release_offer {
    std::string version;
    std::string current_version;
    std::string notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature;
    nlohmann::json raw;
};

// Reads a manifest's text strictly (one JSON object, nothing but white
// space after it) and answers the offer when it names a version strictly
// newer than `running` by semantic-version precedence, nothing when it does
// not, or the reason it cannot be used. Any thread; pure.
std::variant<std::optional<release_offer>, std::string> read_manifest(std::string_view text,
                                                                      std::string_view running);

// True for "YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)". Any thread; pure.
bool is_rfc3339(std::string_view text);

} // namespace shell::updater
