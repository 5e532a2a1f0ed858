#pragma once

// Throttling of download progress events: one event for at least 64 KiB and
// at least 100 ms since the previous one, so a fast transfer does not flood
// the page with a message per network read. The pace a download must keep
// is `shell::transfer_pace`.

#include "shell/transfer_pace.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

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

} // namespace shell::updater
