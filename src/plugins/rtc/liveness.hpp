#pragma once

// Whether the remote end of a connected peer is still there. The native ICE
// agent keeps a pair "connected" for as long as nothing breaks locally, so a
// remote that simply stops (a killed process, a pulled cable) would never be
// noticed. As a browser does, a peer counts as "disconnected" once nothing
// has arrived from its remote for a few seconds and as "failed" once the
// silence has lasted as long as a consent to send would last; traffic that
// returns before then brings it back to "connected". Media, RTCP reports and
// data-channel traffic all count: a remote that only receives still sends its
// receiver reports at least every few seconds. Pure: the plug-in feeds it the
// count of packets received and the clock.

#include <cstdint>
#include <string_view>

namespace rtc::liveness {

// Silence after which a connected peer reads "disconnected".
constexpr std::int64_t disconnected_after_ms = 5000;
// Silence after which it reads "failed"; the peer stays failed from then on,
// as a browser's does once its consent to send has expired.
constexpr std::int64_t failed_after_ms = 30000;
// How often the plug-in checks.
constexpr unsigned check_interval_ms = 500;

enum class level { live, disconnected, failed };

class monitor {
  public:
    // One check: `now_ms` a monotonic clock, `connected` whether the native
    // agent reports the ICE connection connected or completed, `received`
    // the count of packets received so far. Returns true when the level
    // changed, so the page should hear the states again.
    bool check(std::int64_t now_ms, bool connected, std::uint64_t received);
    level current() const { return m_level; }

  private:
    bool m_watching = false;
    std::uint64_t m_received = 0;
    std::int64_t m_heard_at = 0;
    level m_level = level::live;
};

// The connection and ICE connection states the page hears: the native
// stack's names, overridden while the remote is silent. "closed" and the
// stack's own failures always stand.
struct states {
    std::string_view connection;
    std::string_view ice;
};
states reported(level silence, std::string_view connection, std::string_view ice);

} // namespace rtc::liveness
