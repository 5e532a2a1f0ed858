#pragma once

// The download folder and the checks of a package file on disk.

#include "arch_update/release.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace arch_update {

// Where the user keeps downloads: the DOWNLOAD entry of the XDG
// user-directories file in `config_home` (XDG_CONFIG_HOME, else ~/.config),
// with "$HOME" read as `home`. Nothing when there is no such entry. Any
// thread.
std::optional<std::filesystem::path> download_folder(const std::string& config_home,
                                                     const std::string& home);

// The download folder of this process's environment.
std::optional<std::filesystem::path> download_folder();

// Checks a file against the record's size and SHA-256 digest, reading it in
// 64 KiB blocks. Answers nothing when it matches, else the failure's text.
// Any thread.
std::optional<std::string> verify(const std::filesystem::path& path, const ArchRelease& release);

} // namespace arch_update
