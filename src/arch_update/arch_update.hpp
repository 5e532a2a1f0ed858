#pragma once

// The distribution-package channel: reading the release feed, telling
// whether it is newer than the running program, and downloading and
// verifying the package into the user's download folder. Nothing is
// installed. Every function blocks; the commands run them on the runtime's
// blocking pool.

#include "arch_update/release.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace arch_update {

// The module's HTTP settings; a new one per command call.
struct client {
    // The release server's address ("https://host"), no trailing slash.
    std::string base;
    // Bounds the wait for an answer's head, the whole feed body, and each
    // wait for further package data.
    std::chrono::milliseconds timeout{120'000};
};

// Builds the client for the release server at `base`.
std::variant<client, std::string> make_client(std::string base);

// GETs and validates the feed.
std::variant<ArchRelease, std::string> fetch_release(const client& c);

// The body of check_arch_update: the record when it is newer than
// `running`, nothing when not, or the failure's text.
std::variant<std::optional<ArchRelease>, std::string> find_newer_release(const client& c,
                                                                         std::string_view running);

// Downloads the package into `partial` and renames it to `package` once it
// has the feed's size and digest. The caller removes `partial` on failure.
std::variant<std::filesystem::path, std::string>
download_into_partial(const std::filesystem::path& package, const client& c,
                      const ArchRelease& release, const std::filesystem::path& partial);

// The body of download_arch_update for the download folder `folder`.
// Calls in one process run one at a time, so one call's clean-up never
// removes another's partial file.
std::variant<std::filesystem::path, std::string>
download_release(const client& c, const std::string& version,
                 const std::optional<std::filesystem::path>& folder);

// The path as text, with each run of bytes that are not UTF-8 replaced by
// U+FFFD as a browser would decode it.
std::string path_text(const std::filesystem::path& path);

} // namespace arch_update
