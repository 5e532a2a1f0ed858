/*
 * Parses the frames a server sends, in pieces, and builds the frames and close payloads the client
 * sends. feed() moves bytes one at a time into the header buffer until read_header can decode a
 * header. It then copies the payload into the control buffer or the message buffer, or only counts
 * it while a message is being dropped. finish_frame turns each completed frame into events. All
 * parsing state lives in frame_reader's members across calls, so a frame may be split at any byte.
 * Once fail or a received close sets m_ended, feed returns no further events.
 */
#include "plugins/hub_socket/frames.hpp"

#include "shell/utf8.hpp"

#include <algorithm>
#include <utility>

namespace hub_socket {
namespace {

// Control frames carry at most this much (RFC 6455, section 5.5).
constexpr std::uint64_t max_control_payload = 125;

// Opcodes 0x8 to 0xA have bit 3 set: 0x9 & 0x8 = 8 gives true, while 0x2 & 0x8 = 0 gives false.
bool is_control(opcode op) {
    return (static_cast<std::uint8_t>(op) & 0x8) != 0;
}

// Accepts only 0x0 to 0x2 and 0x8 to 0xA, so a header with a reserved opcode (0x3 to 0x7 or 0xB to
// 0xF) fails.
bool is_known(std::uint8_t op) {
    return op <= 0x2 || (op >= 0x8 && op <= 0xA);
}

} // namespace

// Releases every buffer so that a failed reader holds nothing and held() reports 0, then gives
// exactly one failure event; m_ended stops feed's loop.
void frame_reader::fail(std::vector<frame_event>& out, std::uint16_t code, std::string reason) {
    m_ended = true;
    m_message.clear();
    m_message.shrink_to_fit();
    m_control.clear();
    m_header.clear();
    out.push_back({frame_event::kind::failure, std::move(reason), code});
}

// Reads the header once it is whole; false while more bytes are needed or
// after a failure.
bool frame_reader::read_header(std::vector<frame_event>& out) {
    if (m_header.size() < 2) {
        return false;
    }
    auto b0 = static_cast<std::uint8_t>(m_header[0]);
    auto b1 = static_cast<std::uint8_t>(m_header[1]);
    // A 7-bit length of 126 means a 16-bit length follows and 127 means a 64-bit one: with b1 =
    // 0x7E the header is decoded only once 4 bytes are held.
    std::size_t length_bytes = (b1 & 0x7F) == 126 ? 2 : (b1 & 0x7F) == 127 ? 8 : 0;
    if (m_header.size() < 2 + length_bytes) {
        return false;
    }
    // Extended lengths are big-endian, so bytes 0x01 0x00 after a 126 give 256.
    std::uint64_t length = b1 & 0x7F;
    if (length_bytes > 0) {
        length = 0;
        for (std::size_t k = 0; k < length_bytes; ++k) {
            length = (length << 8) | static_cast<std::uint8_t>(m_header[2 + k]);
        }
    }
    // Cleared before validation so that the next header always starts empty, even on the failure
    // paths below.
    m_header.clear();
    std::uint8_t op = b0 & 0x0F;
    // No extension was negotiated, so no reserved bit may be set; a server
    // never masks (RFC 6455, section 5.1).
    if ((b0 & 0x70) != 0 || (b1 & 0x80) != 0 || !is_known(op) ||
        (length_bytes == 8 && (length >> 63) != 0)) {
        fail(out, close_protocol_error, "malformed frame");
        return false;
    }
    m_fin = (b0 & 0x80) != 0;
    m_op = static_cast<opcode>(op);
    m_remaining = length;
    // Control frames may arrive between the fragments of a data message; they leave m_in_message
    // alone, so the message resumes after them.
    if (is_control(m_op)) {
        if (!m_fin || length > max_control_payload) {
            fail(out, close_protocol_error, "malformed control frame");
            return false;
        }
    } else {
        // A continuation is valid only inside a message and a text or binary frame only outside
        // one: either mismatch fails.
        if ((m_op == opcode::continuation) != m_in_message) {
            fail(out, close_protocol_error, "fragments out of order");
            return false;
        }
        // The limit counts the whole message: the fragments taken so far
        // and this frame's payload, before any of it is held. A message
        // past it is let go at once and the rest of it skipped.
        std::uint64_t so_far = m_in_message ? m_message.size() : 0;
        // Comparing length against m_limit - so_far cannot overflow even for a 64-bit length, and
        // so_far never exceeds the limit. With a limit of 1,048,576, 1,000,000 bytes held and a
        // 50,000-byte fragment, 50,000 > 48,576, so dropping starts with m_dropped at 1,000,000;
        // later fragments skip the check.
        if (!m_dropping && length > m_limit - so_far) {
            m_dropping = true;
            m_dropped = so_far;
            m_message.clear();
            m_message.shrink_to_fit();
        }
        // The first frame fixes the message's kind; continuations inherit it through m_message_op.
        if (!m_in_message) {
            m_in_message = true;
            m_message_op = m_op;
        }
    }
    // For a zero-length payload feed takes 0 bytes and calls finish_frame right away.
    m_in_payload = true;
    return true;
}

// Control frames produce their event at once; data frames produce one only with FIN, when the
// whole message is known.
void frame_reader::finish_frame(std::vector<frame_event>& out) {
    m_in_payload = false;
    switch (m_op) {
    case opcode::ping:
        out.push_back({frame_event::kind::ping, std::exchange(m_control, {}), 0});
        return;
    case opcode::pong:
        out.push_back({frame_event::kind::pong, std::exchange(m_control, {}), 0});
        return;
    case opcode::close: {
        std::string payload = std::exchange(m_control, {});
        // One byte cannot hold a code; an empty payload is allowed and reports close_no_status.
        if (payload.size() == 1) {
            fail(out, close_protocol_error, "malformed close frame");
            return;
        }
        std::uint16_t code = close_no_status;
        std::string reason;
        if (payload.size() >= 2) {
            // The code is big-endian: bytes 0x03 0xE8 give 1000.
            code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                              static_cast<std::uint8_t>(payload[1]));
            reason = payload.substr(2);
            if (!shell::is_utf8(reason)) {
                fail(out, close_invalid_data, "invalid close reason");
                return;
            }
        }
        // After a close no more bytes are parsed.
        m_ended = true;
        out.push_back({frame_event::kind::close, std::move(reason), code});
        return;
    }
    default:
        break;
    }
    // A fragment without FIN ends here, and the message keeps accumulating.
    if (!m_fin) {
        return;
    }
    m_in_message = false;
    if (m_dropping) {
        m_dropping = false;
        // The event's data is the skipped byte count as decimal text, covering the bytes held
        // before dropping and every byte skipped after.
        out.push_back({frame_event::kind::dropped, std::to_string(std::exchange(m_dropped, 0)), 0});
        return;
    }
    std::string message = std::exchange(m_message, {});
    // UTF-8 is checked only on the whole message, because a character may span fragments.
    if (m_message_op == opcode::text) {
        if (!shell::is_utf8(message)) {
            fail(out, close_invalid_data, "invalid text");
            return;
        }
        out.push_back({frame_event::kind::text, std::move(message), 0});
    } else {
        out.push_back({frame_event::kind::binary, std::move(message), 0});
    }
}

std::vector<frame_event> frame_reader::feed(std::string_view bytes) {
    std::vector<frame_event> out;
    while (!m_ended) {
        if (!m_in_payload) {
            if (bytes.empty()) {
                break;
            }
            // Header bytes one at a time: a header is at most 10 bytes.
            m_header.push_back(bytes.front());
            bytes.remove_prefix(1);
            // A false result means either that more header bytes are needed (the loop takes the
            // next byte or stops) or that the reader failed (m_ended ends the loop).
            if (!read_header(out)) {
                continue;
            }
        }
        // Takes as much of the payload as this call has; the rest of the frame is read on a later
        // feed.
        auto take = static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, bytes.size()));
        if (is_control(m_op)) {
            m_control.append(bytes.substr(0, take));
        } else if (m_dropping) {
            m_dropped += take;
        } else {
            m_message.append(bytes.substr(0, take));
        }
        bytes.remove_prefix(take);
        m_remaining -= take;
        // The frame is unfinished and every byte is consumed, so the reader waits for more input.
        if (m_remaining > 0) {
            break;
        }
        finish_frame(out);
    }
    return out;
}

// Always sets FIN and the mask bit; 14 bytes covers the largest header: 2, plus 8 of length, plus
// 4 of mask.
std::string encode_frame(opcode op, std::string_view payload, std::array<std::uint8_t, 4> mask) {
    std::string frame;
    frame.reserve(payload.size() + 14);
    frame.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(op)));
    std::uint64_t length = payload.size();
    // A 200-byte payload gives 0xFE, then 0x00 0xC8.
    if (length < 126) {
        frame.push_back(static_cast<char>(0x80 | length));
    } else if (length <= 0xFFFF) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(length >> 8));
        frame.push_back(static_cast<char>(length & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((length >> shift) & 0xFF));
        }
    }
    for (auto m : mask) {
        frame.push_back(static_cast<char>(m));
    }
    // Payload byte i is XORed with mask[i % 4], as the key is repeated over the payload.
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]));
    }
    return frame;
}

std::string close_payload(std::uint16_t code, std::string_view reason) {
    constexpr std::size_t max_reason = max_control_payload - 2;
    // A control payload is at most 125 bytes, and 2 of them hold the code, leaving 123 for the
    // reason.
    if (reason.size() > max_reason) {
        reason = reason.substr(0, max_reason);
        // Never end inside a character: drop continuation bytes and their lead.
        while (!reason.empty() && !shell::is_utf8(reason)) {
            reason.remove_suffix(1);
        }
    }
    std::string payload;
    // The code is written big-endian, matching how finish_frame reads it.
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    payload.append(reason);
    return payload;
}

} // namespace hub_socket
