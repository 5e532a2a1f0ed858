#include "plugins/rtc/liveness.hpp"

namespace rtc::liveness {

bool monitor::check(std::int64_t now_ms, bool connected, std::uint64_t received) {
    level before = m_level;
    if (m_level == level::failed) {
        return false;
    }
    if (!connected) {
        // Before the first connection, or while the agent itself says the
        // path is down, there is nothing to time: the agent's own states
        // stand until it connects again.
        m_watching = false;
        m_level = level::live;
        return before != m_level;
    }
    if (!m_watching || received != m_received) {
        m_watching = true;
        m_received = received;
        m_heard_at = now_ms;
        m_level = level::live;
        return before != m_level;
    }
    std::int64_t silent = now_ms - m_heard_at;
    if (silent >= failed_after_ms) {
        m_level = level::failed;
    } else if (silent >= disconnected_after_ms) {
        m_level = level::disconnected;
    }
    return before != m_level;
}

states reported(level silence, std::string_view connection, std::string_view ice) {
    states out{connection, ice};
    if (silence == level::live || connection == "closed" || ice == "closed") {
        return out;
    }
    if (silence == level::failed) {
        return {"failed", "failed"};
    }
    if (ice == "connected" || ice == "completed") {
        out.ice = "disconnected";
    }
    if (connection == "connected") {
        out.connection = "disconnected";
    }
    return out;
}

} // namespace rtc::liveness
