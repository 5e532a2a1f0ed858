#pragma once

// Video forwarded through a sending transceiver under the page's encoding
// limits (maximum bitrate, maximum frame rate, resolution scale-down). A
// received stream that already keeps within them goes on as it arrived;
// one that does not goes through the encoder, which sends it scaled, at the
// capped frame rate and within the bitrate. The route is chosen once, at a
// key frame, where both the encoder's decoder and the receiving end can
// start: at once for a picture too large or a declared rate too high, else
// once a second of the stream has been measured against the bitrate. Until
// then nothing is sent, so the receiving end never sees the stream change
// under it. Pure: the plug-in feeds it the access units' sizes and the
// clock.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace rtc::sending {

struct limits {
    std::optional<std::uint64_t> max_bitrate; // bit/s
    std::optional<double> max_framerate;      // frames a second
    double scale = 1.0;                       // resolution divisor, at least 1
};

struct size {
    int width = 0;
    int height = 0;
    bool operator==(const size&) const = default;
};

// The picture size sent for a received one under `scale`: each side divided
// and rounded down to an even number (the encoder's chroma needs it), at
// least 2.
size scaled(size in, double scale);

// The encoder's bitrate under a limit: a tenth below it, since the encoder's
// rate control overshoots on busy pictures.
std::uint64_t encoder_bitrate(std::uint64_t max_bitrate);

class router {
  public:
    // New limits (the same ones again change nothing): the route is chosen
    // afresh. Without limits every unit goes on as received.
    void set_limits(const limits& l);
    const limits& current_limits() const { return m_limits; }

    // One access unit about to be sent: its size in bytes, whether it is a
    // key frame, and the received picture's size and declared frame rate
    // (0 when the stream declares none). Returns whether it goes through
    // the encoder; while `decided` is false the unit is not sent at all.
    bool route(std::int64_t now_us, std::size_t bytes, bool key, size in, double fps);

    bool decided() const { return m_decided; }
    bool encoding() const { return m_encoding; }
    // True once after the route turned to the encoder, so the plug-in sets
    // the encoder's size, rate and bitrate before the unit goes in.
    bool take_switched();
    size target() const { return m_target; }
    double target_framerate() const { return m_target_fps; }
    std::uint64_t target_bitrate() const { return m_target_bitrate; }

  private:
    bool over(size in, double fps, bool measured) const;

    limits m_limits;
    bool m_decided = true;
    bool m_measured = false;
    bool m_encoding = false;
    bool m_switched = false;
    size m_target;
    double m_target_fps = 0;
    std::uint64_t m_target_bitrate = 0;
    // The received stream as measured over windows of a second.
    std::int64_t m_window_start = -1;
    std::uint64_t m_window_bytes = 0;
    std::uint64_t m_window_units = 0;
    double m_bitrate = 0;
    double m_fps = 0;
};

// Holds video on its way to the encoder to the frame rate: one picture a
// slot, the slots counted in the pictures' own time from the first picture
// on. A picture up to half a slot early takes the coming slot (a source at
// the rate itself arrives with some jitter). Slots that go by without a
// picture (the source stalled, the machine was busy) are skipped, never
// made up later, so no second of the stream carries more than the rate and
// one picture. Pure: the plug-in feeds it each picture's time.
class frame_gate {
  public:
    // Whether the picture at `time_ns` goes on, at one picture every
    // `interval_ns` (0: every picture goes on). A time earlier than the
    // last picture let through starts the count afresh (a new segment).
    bool admit(std::int64_t time_ns, std::int64_t interval_ns);

  private:
    std::optional<std::int64_t> m_next; // the start of the next free slot
    std::int64_t m_last = 0;            // the last picture let through
};

// Paces a packet sent again and again, once each of its own durations,
// counted from when it was first sent: the page hands a run of identical
// packets (silence) over once instead of fifty times a second. After a
// stall (a busy machine) at most `max_burst` go at once and the rest of the
// missed ones are skipped, so the far end never gets a flood. Pure: the
// plug-in feeds it the clock.
class packet_pace {
  public:
    static constexpr int max_burst = 3;

    // A packet lasting `duration_us` (above 0) went at `now_us`.
    void start(std::int64_t now_us, std::int64_t duration_us);
    // How many times the packet is due again by `now_us`.
    int due(std::int64_t now_us);

  private:
    std::int64_t m_next = 0;
    std::int64_t m_duration = 0;
};

} // namespace rtc::sending
