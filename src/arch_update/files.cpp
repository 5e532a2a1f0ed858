/*
 * Finds the user's download folder and checks a package file on disk against a feed record. The
 * no-argument download_folder takes XDG_CONFIG_HOME and HOME from the environment, falls back to
 * the password database when HOME is empty, and passes both to the two-argument form. That form
 * scans the user-directories file line by line for the download entry. verify streams the file
 * through SHA-256, counting bytes, then compares the count and the hex digest with the record.
 */
#include "arch_update/files.hpp"

#include "arch_update/unique_fd.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace arch_update {
namespace {

// Only bounds the memory of each read; the digest and the size check do not depend on it.
constexpr std::size_t block_bytes = 65'536;

// ASCII only, so a feed digest in upper or mixed case compares equal to the lower-case hex that
// verify builds.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return s;
}

// The value of a `KEY="value"` line, with the shell-style escapes of the
// user-directories file undone.
std::optional<std::string> quoted_value(std::string_view rest) {
    if (rest.empty() || rest.front() != '"') {
        return std::nullopt;
    }
    std::string out;
    // A backslash copies the next character as it is: "a\"b" gives a"b. Text after the closing
    // quote is ignored.
    for (std::size_t i = 1; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '\\' && i + 1 < rest.size()) {
            out += rest[++i];
        } else if (c == '"') {
            return out;
        } else {
            out += c;
        }
    }
    // No closing quote, or a lone backslash as the last character, leaves the value unread.
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> download_folder(const std::string& config_home,
                                                     const std::string& home) {
    if (home.empty()) {
        return std::nullopt;
    }
    std::filesystem::path base = config_home.empty() ? std::filesystem::path(home) / ".config"
                                                     : std::filesystem::path(config_home);
    std::ifstream in(base / "user-dirs.dirs");
    if (!in) {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> found;
    std::string line;
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    // Every line is scanned and each usable entry overwrites the previous one, so the last valid
    // entry wins.
    while (std::getline(in, line)) {
        std::string_view l = line;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) {
            l.remove_prefix(1);
        }
        if (l.substr(0, key.size()) != key) {
            continue;
        }
        auto value = quoted_value(l.substr(key.size()));
        if (!value) {
            continue;
        }
        std::string_view v = *value;
        // With home "/home/u", "$HOME/Downloads" gives /home/u/Downloads; a relative value or any
        // other variable is skipped and keeps the earlier result.
        if (v == "$HOME") {
            found = home;
        } else if (v.substr(0, 6) == "$HOME/") {
            found = std::filesystem::path(home) / std::string(v.substr(6));
        } else if (!v.empty() && v.front() == '/') {
            found = std::string(v);
        }
    }
    return found;
}

std::optional<std::filesystem::path> download_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string home_text = home ? home : "";
    if (home_text.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
            home_text = pw->pw_dir;
        }
    }
    // A relative XDG_CONFIG_HOME counts as unset, which falls back to ~/.config.
    return download_folder(config && config[0] == '/' ? config : "", home_text);
}

std::optional<std::string> verify(const std::filesystem::path& path, const ArchRelease& release) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::string(std::strerror(errno));
    }
    unique_fd guard(fd);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) {
        return std::string("the digest could not be computed");
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_guard(ctx, EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> block(block_bytes);
    std::uint64_t count = 0;
    for (;;) {
        ssize_t n = read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::string(std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        count += std::uint64_t(n);
        // Stops as soon as the file is longer than announced, without hashing the rest.
        if (count > release.bytes) {
            return std::string("Downloaded package exceeds expected size");
        }
        EVP_DigestUpdate(ctx, block.data(), std::size_t(n));
    }
    std::array<unsigned char, 32> digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx, digest.data(), &size);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned char b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    // The count check catches a file shorter than announced, which the loop above lets through.
    if (count != release.bytes || text != lower(release.sha256)) {
        return std::string("Downloaded package checksum does not match the release feed");
    }
    return std::nullopt;
}

} // namespace arch_update
