#pragma once

// The self-updater's network and file work: the manifest request, the
// download into a private temporary file with its signature check, and the
// installation over the running executable. Blocking; callers run it on the
// runtime's blocking pool.

#include "plugins/updater/manifest.hpp"
#include "plugins/updater/minisign.hpp"
#include "plugins/updater/progress.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace shell::updater {

// The largest release taken; a body past it is refused as it arrives so a
// broken or hostile server cannot fill the disk.
inline constexpr std::uint64_t max_release_bytes = std::uint64_t{512} * 1024 * 1024;

// An unlinked temporary file: it has no name, so nothing is ever left
// behind, whatever way the program ends.
class private_file {
  public:
    private_file() = default;
    explicit private_file(int fd) : m_fd(fd) {}
    ~private_file();
    private_file(private_file&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    private_file& operator=(private_file&& other) noexcept;
    private_file(const private_file&) = delete;
    private_file& operator=(const private_file&) = delete;

    int fd() const { return m_fd; }

  private:
    int m_fd = -1;
};

// GETs the manifest and reads it against the running version.
std::variant<std::optional<release_offer>, std::string>
fetch_offer(const std::string& endpoint, std::string_view running,
            std::chrono::milliseconds timeout);

// A release is bound to its version by its signature: the trusted comment,
// which the key holder signs along with the file, names the version, and
// an offer whose manifest names another is refused. Without this, an old
// build with its genuine signature could be offered as a newer one and
// installed as a downgrade. Answers nothing when the offer's version is
// the signed one, else a sentence for the user. The comment is trusted
// only once `verify_comment` or `verify` held; before that this is an
// early refusal of an honest mismatch. Any thread; pure.
std::optional<std::string> version_binding_failure(const release_offer& offer);

struct download_events {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk)> progress;
    std::function<void()> finished;
    // Checked between reads; true ends the transfer.
    std::function<bool()> cancelled;
};

// Downloads the offer into a private file in `temp_dir`, then checks its
// signature against `key`. Before a byte is fetched, the signature's key,
// its trusted comment and the version that comment binds must hold. The
// transfer ends when it falls below `limits` or `events.cancelled` says so.
// Answers the verified file or the reason for the failure; a failed
// download leaves nothing behind. `finished` is sent only after the
// signature held.
std::variant<private_file, std::string>
download_release(const release_offer& offer, const public_key& key, const std::string& temp_dir,
                 const download_events& events, std::uint64_t cap = max_release_bytes,
                 const download_limits& limits = {});

// Checks the bytes of `file` against the offer's signature.
std::optional<std::string> verify_file(int fd, const signature& sig, const public_key& key,
                                       const std::array<unsigned char, 64>& digest);

// Writes the verified file beside `executable` under a temporary name,
// syncs it, gives it the executable's mode and renames it over the
// executable. Answers nothing on success, else a sentence for the user.
std::optional<std::string> install_release(int fd, const std::string& executable);

} // namespace shell::updater
