#pragma once

#include <cstdint>
#include <span>

namespace shell {

// One received media unit on its way to the page: a whole H.264 access unit
// (byte-stream form) or one packet of A-law audio, named by the native peer
// connection and transceiver it arrived on.
struct media_unit {
    std::uint64_t pc = 0;
    std::uint64_t transceiver = 0;
    bool video = false;
    // Video only: a key frame, and the presentation time in microseconds.
    bool key = false;
    std::uint64_t timestamp_us = 0;
    // Borrowed: copied into the message before the send returns.
    std::span<const std::uint8_t> bytes;
};

} // namespace shell
