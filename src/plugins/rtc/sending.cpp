/*
 * Carries out the pure sending logic. The router measures bitrate and frame rate over one-second
 * windows and chooses once, at a key frame with a known size, whether units pass as received or go
 * through the encoder, then fixes the encoder's size, rate and bitrate. frame_gate admits pictures
 * into rate slots, and packet_pace counts how often a repeated packet is due, with bursts capped.
 */
#include "plugins/rtc/sending.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rtc::sending {
namespace {

constexpr std::int64_t window_us = 1'000'000;
// Bitrate the encoder aims at when the page sets no limit of its own.
constexpr std::uint64_t unlimited_bitrate = 2'500'000;

int even_part(double value) {
    int whole = static_cast<int>(std::floor(value));
    // Floors the value, rounds down to even and keeps at least 2. For example, 641.7 gives 640,
    // and 1.5 gives 0 before being lifted to 2.
    return std::max(2, whole - whole % 2);
}

} // namespace

size scaled(size in, double scale) {
    // The negated test also passes NaN through unscaled.
    if (!(scale > 1.0)) {
        return in;
    }
    // 1280x720 at scale 3 gives 426.67 and 240, which become 426 and 240.
    return {even_part(in.width / scale), even_part(in.height / scale)};
}

std::uint64_t encoder_bitrate(std::uint64_t max_bitrate) {
    // A limit of 1,000,000 gives 900,000.
    return max_bitrate - max_bitrate / 10;
}

void router::set_limits(const limits& l) {
    limits next = l;
    next.scale = std::isfinite(l.scale) && l.scale > 1.0 ? l.scale : 1.0;
    if (next.max_bitrate == m_limits.max_bitrate && next.max_framerate == m_limits.max_framerate &&
        next.scale == m_limits.scale) {
        return;
    }
    m_limits = next;
    m_encoding = false;
    // Only the absence of all limits decides at once, as pass-through. Any limit waits for a key
    // frame.
    m_decided = !m_limits.max_bitrate && !m_limits.max_framerate && m_limits.scale == 1.0;
}

bool router::over(size in, double fps, bool measured) const {
    // A scale that leaves the size unchanged counts as within limits: 2x2 at 1.5 still gives 2x2.
    if (m_limits.scale > 1.0 && scaled(in, m_limits.scale) != in) {
        return true;
    }
    // A declared rate is used first, and the measured rate only once a window has completed.
    double rate = fps > 0 ? fps : (measured ? m_fps : 0);
    // Half a frame of slack: a stream declared at the limit arrives a little
    // above it now and then.
    if (m_limits.max_framerate && rate > *m_limits.max_framerate + 0.5) {
        return true;
    }
    return measured && m_limits.max_bitrate &&
           m_bitrate > static_cast<double>(*m_limits.max_bitrate);
}

bool router::route(std::int64_t now_us, std::size_t bytes, bool key, size in, double fps) {
    if (m_window_start < 0) {
        m_window_start = now_us;
    }
    m_window_bytes += bytes;
    m_window_units += 1;
    std::int64_t span = now_us - m_window_start;
    if (span >= window_us) {
        // 500,000 bytes over 1,000,000 µs gives 4,000,000 bit/s, and 30 units over that span give
        // 30 fps.
        m_bitrate = static_cast<double>(m_window_bytes) * 8e6 / static_cast<double>(span);
        m_fps = static_cast<double>(m_window_units) * 1e6 / static_cast<double>(span);
        m_window_start = now_us;
        m_window_bytes = 0;
        m_window_units = 0;
        m_measured = true;
    }
    if (m_decided) {
        return m_encoding;
    }
    // A decision needs a key frame and a known picture size. Until then units are held back.
    if (!key || in.width <= 0 || in.height <= 0) {
        return false;
    }
    if (!over(in, fps, m_measured)) {
        // Within the limits as far as is known: decided once the bitrate
        // and rate have been measured, or when neither needs measuring.
        bool needs_measuring = m_limits.max_bitrate || (m_limits.max_framerate && fps <= 0);
        m_decided = m_measured || !needs_measuring;
        return false;
    }
    m_decided = true;
    m_encoding = true;
    m_switched = true;
    m_target = scaled(in, m_limits.scale);
    // With no declared or measured rate, 30 fps is assumed.
    double rate = fps > 0 ? fps : (m_fps > 0 ? m_fps : 30.0);
    m_target_fps = m_limits.max_framerate ? std::min(rate, *m_limits.max_framerate) : rate;
    m_target_bitrate =
        m_limits.max_bitrate ? encoder_bitrate(*m_limits.max_bitrate) : unlimited_bitrate;
    return m_encoding;
}

bool router::take_switched() {
    return std::exchange(m_switched, false);
}

bool frame_gate::admit(std::int64_t time_ns, std::int64_t interval_ns) {
    // A time before the last admitted picture, or a zero interval, clears the slot count.
    if (interval_ns <= 0 || (m_next && time_ns < m_last)) {
        m_next.reset();
    }
    if (interval_ns <= 0) {
        return true;
    }
    if (!m_next) {
        m_next = time_ns + interval_ns;
    } else if (time_ns < *m_next - interval_ns / 2) {
        return false;
    } else if (time_ns < *m_next) {
        // A little early (a source at the rate itself arrives with some
        // jitter): the picture takes the coming slot.
        *m_next += interval_ns;
    } else {
        *m_next += ((time_ns - *m_next) / interval_ns + 1) * interval_ns;
    }
    m_last = time_ns;
    return true;
}

void packet_pace::start(std::int64_t now_us, std::int64_t duration_us) {
    m_duration = duration_us;
    m_next = now_us + duration_us;
}

int packet_pace::due(std::int64_t now_us) {
    if (m_duration <= 0) {
        return 0;
    }
    int count = 0;
    // With a duration of 20,000, next at 0 and now at 100,000, three repeats are due. next reaches
    // 60,000, and the missed ones skip it to 120,000.
    for (; count < max_burst && now_us >= m_next; ++count) {
        m_next += m_duration;
    }
    if (now_us >= m_next) {
        m_next += ((now_us - m_next) / m_duration + 1) * m_duration;
    }
    return count;
}

} // namespace rtc::sending
