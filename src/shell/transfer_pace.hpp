#pragma once

// The pace a download from a server must keep, so that a server that sends
// a trickle (two bytes a second, say) cannot hold a transfer, and whoever
// waits for it, for ever. Shared by the self-updater and the package
// channel.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace shell {

// How slow a download may be. A server must send at least
// `min_bytes_per_second` on average over every `window`: 1 KiB/s (8 kbit/s)
// is well below what even the slowest mobile data link (some 5 KB/s)
// carries, so only a server that holds the connection open on purpose, or
// a link that is as good as down, fails it. The whole download must end within `base` plus
// its size at `deadline_bytes_per_second`: 4 KiB/s gives a 50 MB release
// about three and a half hours, and ends a server that keeps just above
// the window's rate for ever.
struct download_limits {
    std::uint64_t min_bytes_per_second = 1024;
    std::chrono::seconds window{30};
    std::chrono::seconds base{120};
    std::uint64_t deadline_bytes_per_second = 4096;
};

// Watches one download against its limits: fed the bytes received so far
// and the size the server announced (or, without one, the most that is
// taken), it answers why the download must end, or nothing while it keeps
// its pace. Windows follow one another from the start of the transfer; a
// window must bring the rate's bytes, or all that is left of the file.
class transfer_pace {
  public:
    using clock = std::chrono::steady_clock;

    transfer_pace(const download_limits& limits, clock::time_point start)
        : m_limits(limits), m_start(start), m_window_start(start) {}

    std::optional<std::string> check(std::uint64_t received, std::uint64_t size,
                                     clock::time_point now) {
        if (now - m_window_start >= m_limits.window) {
            auto seconds = std::uint64_t(m_limits.window.count());
            // What is left of a small file is all that a window can ask for.
            std::uint64_t left = size > m_window_bytes ? size - m_window_bytes : 0;
            std::uint64_t wanted = std::min(m_limits.min_bytes_per_second * seconds, left);
            if (received - m_window_bytes < wanted) {
                return "the release server sent less than " +
                       std::to_string(m_limits.min_bytes_per_second) + " bytes a second for " +
                       std::to_string(seconds) + " seconds";
            }
            m_window_start = now;
            m_window_bytes = received;
        }
        auto allowed = m_limits.base +
                       std::chrono::seconds(
                           size / std::max<std::uint64_t>(1, m_limits.deadline_bytes_per_second));
        if (now - m_start > allowed) {
            return "the download did not end within " + duration_text(allowed);
        }
        return std::nullopt;
    }

  private:
    static std::string duration_text(std::chrono::seconds d) {
        if (d < std::chrono::minutes(2)) {
            return std::to_string(d.count()) + " seconds";
        }
        return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(d).count()) +
               " minutes";
    }

    download_limits m_limits;
    clock::time_point m_start;
    clock::time_point m_window_start;
    std::uint64_t m_window_bytes = 0;
};

} // namespace shell
