#pragma once

// Throttling of download progress events: one event for at least 64 KiB and
// at least 100 ms since the previous one, so a fast transfer does not flood
// the page with a message per network read; and the pace a download must
// keep, so that a server that sends a trickle cannot hold the update panel
// on "Downloading" for ever.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace shell::updater {

class progress_throttle {
  public:
    using clock = std::chrono::steady_clock;
    static constexpr std::uint64_t min_bytes = 64 * 1024;
    static constexpr std::chrono::milliseconds min_interval{100};

    explicit progress_throttle(clock::time_point start) : m_last(start) {}

    // Counts `n` received bytes; answers the bytes to report now, if any.
    std::optional<std::uint64_t> add(std::uint64_t n, clock::time_point now) {
        m_pending += n;
        if (m_pending >= min_bytes && now - m_last >= min_interval) {
            return take(now);
        }
        return std::nullopt;
    }

    // The bytes not yet reported, at the end of the transfer.
    std::optional<std::uint64_t> flush(clock::time_point now) {
        if (m_pending == 0) {
            return std::nullopt;
        }
        return take(now);
    }

  private:
    std::uint64_t take(clock::time_point now) {
        std::uint64_t out = m_pending;
        m_pending = 0;
        m_last = now;
        return out;
    }

    clock::time_point m_last;
    std::uint64_t m_pending = 0;
};

// How slow a download may be. A server must send at least
// `min_bytes_per_second` on average over every `window`: 1 KiB/s is an
// eighth of what the slowest mobile data link still carries, so only a
// server that holds the connection open on purpose, or a link that is as
// good as down, fails it. The whole download must end within `base` plus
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
// its pace. Windows follow one another from the start of the transfer.
class transfer_pace {
  public:
    using clock = std::chrono::steady_clock;

    transfer_pace(const download_limits& limits, clock::time_point start)
        : m_limits(limits), m_start(start), m_window_start(start) {}

    std::optional<std::string> check(std::uint64_t received, std::uint64_t size,
                                     clock::time_point now) {
        if (now - m_window_start >= m_limits.window) {
            auto seconds = std::uint64_t(m_limits.window.count());
            if (received - m_window_bytes < m_limits.min_bytes_per_second * seconds) {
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

} // namespace shell::updater
