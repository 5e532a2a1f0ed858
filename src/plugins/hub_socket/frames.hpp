#pragma once

// The WebSocket frames of the robot hub's connection as the native hub
// socket reads and writes them, with the link's size limit applied where
// the bytes enter: a message is dropped from the header of the frame that
// would take it past the limit, before any of that frame's payload is held,
// and the rest of it is skipped as it arrives, so the connection (and the
// grant that the renewals behind it keep) goes on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hub_socket {

// The longest message taken from the hub, in bytes, whole or in fragments:
// the page's link drops any text message past 1,048,576 characters and any
// binary attachment past 1,048,576 bytes (ui/src/link/hubLimits.ts), so a
// longer one would be read only to be thrown away. Refusing it here keeps
// tens of megabytes from ever reaching the page's thread, which the engine's
// own WebSocket holds for up to a second per such message. A text of that
// many characters may take more bytes than this; none of the hub's messages
// comes near the limit (its largest are well under a quarter of it).
inline constexpr std::uint64_t max_message_bytes = 1'048'576;

// The close codes the socket gives itself (RFC 6455, section 7.4.1).
inline constexpr std::uint16_t close_normal = 1000;
inline constexpr std::uint16_t close_protocol_error = 1002;
inline constexpr std::uint16_t close_no_status = 1005;
inline constexpr std::uint16_t close_invalid_data = 1007;
inline constexpr std::uint16_t close_too_big = 1009;

enum class opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// One thing the hub's bytes amount to. A `failure` ends the connection: the
// socket sends a close frame with its code and reason and reads nothing more.
// `dropped` is a message past the limit, skipped unread; its `data` is the
// number of bytes it had.
struct frame_event {
    enum class kind { text, binary, ping, pong, close, failure, dropped };
    kind what = kind::failure;
    // The message, the ping or pong payload, or the close reason.
    std::string data;
    // The close or failure code.
    std::uint16_t code = 0;
};

// Reads the frames a server sends, in pieces as they arrive. It holds at
// most one message within the limit and one control frame (125 bytes) at a
// time. Not thread-safe; one reader per connection.
class frame_reader {
  public:
    explicit frame_reader(std::uint64_t limit = max_message_bytes) : m_limit(limit) {}

    // Takes the next bytes and gives every event they complete, in order.
    // Once a failure or a close has been given the reader takes nothing more.
    std::vector<frame_event> feed(std::string_view bytes);

    // Bytes held for the frame and the message in progress.
    std::size_t held() const { return m_header.size() + m_message.size() + m_control.size(); }

  private:
    bool read_header(std::vector<frame_event>& out);
    void finish_frame(std::vector<frame_event>& out);
    void fail(std::vector<frame_event>& out, std::uint16_t code, std::string reason);

    std::uint64_t m_limit;
    bool m_ended = false;
    // The header in progress, until it is whole.
    std::string m_header;
    // The frame whose payload is being read.
    bool m_in_payload = false;
    bool m_fin = false;
    opcode m_op = opcode::continuation;
    std::uint64_t m_remaining = 0;
    // The data message in progress (its fragments so far) and its kind.
    bool m_in_message = false;
    opcode m_message_op = opcode::text;
    std::string m_message;
    std::string m_control;
    // The data message in progress is past the limit: its payload is
    // skipped, and counted, until its last frame.
    bool m_dropping = false;
    std::uint64_t m_dropped = 0;
};

// One frame from the client, masked with `mask` as a client must mask every
// frame (the caller draws a fresh random key for each).
std::string encode_frame(opcode op, std::string_view payload, std::array<std::uint8_t, 4> mask);

// The payload of a close frame: the code and at most 123 bytes of reason,
// cut at a character boundary.
std::string close_payload(std::uint16_t code, std::string_view reason);

} // namespace hub_socket
