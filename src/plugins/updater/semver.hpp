#pragma once

// Semantic versions as the self-updater compares them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::updater {

struct semver {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Dot-separated pre-release identifiers; empty for a release.
    std::vector<std::string> pre;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly: numbers without leading
// zeros, identifiers of [0-9A-Za-z-]. Build metadata is read and dropped, as
// it takes no part in precedence. Any thread; pure.
std::optional<semver> parse_semver(std::string_view text);

// Semantic-version precedence: <0, 0 or >0. Any thread; pure.
int compare_semver(const semver& a, const semver& b);

} // namespace shell::updater
