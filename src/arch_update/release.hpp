#pragma once

// The distribution-package feed ("/latest-arch.json"): its record, the
// rules each member must meet, and the version comparison.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace arch_update {

// The feed record, also the answer of check_arch_update.
struct ArchRelease {
    std::string version;
    std::string architecture;
    std::string filename;
    std::string url;
    std::string sha256;
    std::uint64_t bytes = 0;
};

// The largest package the feed may announce: 500 MiB.
inline constexpr std::uint64_t max_package_bytes = 524'288'000;

// A feed is a few hundred bytes; a body far past that is not one.
inline constexpr std::size_t max_feed_bytes = 1024 * 1024;

// The record as JSON, with its six keys in the feed's order.
nlohmann::ordered_json to_json(const ArchRelease& release);

// Decodes the feed text: one JSON object with the six keys once each, of
// the right JSON types; other keys are ignored. Answers the record or a
// description of why it cannot be read. Any thread; pure.
std::variant<ArchRelease, std::string> decode_release(std::string_view text);

// Checks the members in order against their rules; `base` is the release
// server's address, without a trailing slash. Any thread; pure.
bool valid_release(const ArchRelease& release, std::string_view base);

// The version's dot-separated parts as numbers; a part that is no plain
// decimal number (an optional "+" then digits) counts as 0. Any thread; pure.
std::vector<std::uint64_t> version_parts(std::string_view text);

// True when the feed's version is greater than the running one. The running
// version is compared without its pre-release and build suffixes: read as
// parts, "0.1.72-rc.1" would become 0.1.0.1 and every older feed would
// count as newer. Any thread; pure.
bool is_newer(std::string_view feed_version, std::string_view running);

} // namespace arch_update
