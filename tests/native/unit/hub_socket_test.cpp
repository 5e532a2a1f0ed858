/*
 * Tests the parts of the hub socket that need no network. frame_reader turns raw server bytes into
 * events (text, binary, ping, close, dropped, failure) while holding as few bytes as it can.
 * encode_frame builds masked client frames, close_payload builds a close body, and read_hub_url
 * with shell::hub_socket_origin decides which URLs may open. server_frame builds frames by hand,
 * so each case controls every header bit and can announce a length without supplying the payload.
 */
#include "case_names.hpp"
#include "plugins/hub_socket/frames.hpp"
#include "plugins/hub_socket/target.hpp"
#include "shell/policy.hpp"
#include "shell/utf8.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using hub_socket::frame_event;
using hub_socket::frame_reader;
using hub_socket::max_message_bytes;
using kind = frame_event::kind;

// The FIN bit of the first header byte, marking the last frame of a message.
constexpr std::uint8_t fin = 0x80;

// One frame as a server sends it: unmasked, with the shortest length form.
std::string server_frame(std::uint8_t first, std::uint64_t length, std::string_view payload = {}) {
    // The length is given apart from the payload so a header can announce more bytes than it
    // carries; the limit tests feed the payload later. E.g. length 70000 gives 127 followed by
    // eight big-endian bytes.
    std::string f(1, static_cast<char>(first));
    if (length < 126) {
        f.push_back(static_cast<char>(length));
    } else if (length <= 0xFFFF) {
        f.push_back(static_cast<char>(126));
        f.push_back(static_cast<char>(length >> 8));
        f.push_back(static_cast<char>(length & 0xFF));
    } else {
        f.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            f.push_back(static_cast<char>((length >> shift) & 0xFF));
        }
    }
    return f + std::string(payload);
}

std::string server_frame(std::uint8_t first, std::string_view payload) {
    return server_frame(first, payload.size(), payload);
}

struct stream_case {
    const char* name;
    std::vector<std::string> pieces;
    // The kinds expected, in order, across all pieces.
    std::vector<kind> events;
    // The code of the last event, for a close or a failure.
    std::uint16_t code = 0;
};

class frame_reader_streams : public testing::TestWithParam<stream_case> {};

// A message of exactly max_message_bytes passes; one byte more drops it.
const std::string at_limit(max_message_bytes, 'a');
// Two of these make max_message_bytes when the limit is even, which the case for fragments that
// together reach the limit depends on.
const std::string half(max_message_bytes / 2, 'b');

// A ping between fragments is reported before the message it interrupts. Servers must not mask, so
// the masked frame (0x81: mask bit and length 1, then four mask bytes and one payload byte) fails.
// So do a reserved bit, opcode 0x3, a stray continuation, a new message inside another, a
// fragmented ping and a 126-byte ping, past the 125 allowed for control frames. UTF-8 is checked
// over the whole message, so a character split across fragments passes. Bytes after a close are
// not read.
INSTANTIATE_TEST_SUITE_P(
    cases, frame_reader_streams,
    testing::Values(stream_case{"a text of the limit's length passes",
                                {server_frame(fin | 0x1, at_limit)},
                                {kind::text}},
                    stream_case{"a binary message of the limit's length passes",
                                {server_frame(fin | 0x2, at_limit)},
                                {kind::binary}},
                    stream_case{"fragments one byte past the limit are dropped, and the next "
                                "message passes",
                                {server_frame(0x1, half), server_frame(0x0, "x"),
                                 server_frame(fin | 0x0, half), server_frame(fin | 0x1, "ok")},
                                {kind::dropped, kind::text}},
                    stream_case{"fragments that together are the limit pass",
                                {server_frame(0x2, half), server_frame(fin | 0x0, half)},
                                {kind::binary}},
                    stream_case{"a ping between fragments comes first",
                                {server_frame(0x1, "ab"), server_frame(fin | 0x9, "p"),
                                 server_frame(fin, "c")},
                                {kind::ping, kind::text}},
                    stream_case{"a close frame gives its code",
                                {server_frame(fin | 0x8, std::string("\x03\xE8"
                                                                     "bye",
                                                                     5))},
                                {kind::close},
                                hub_socket::close_normal},
                    stream_case{"an empty close frame has no status",
                                {server_frame(fin | 0x8, "")},
                                {kind::close},
                                hub_socket::close_no_status},
                    stream_case{"a masked frame is a protocol error",
                                {std::string("\x81\x81"
                                             "abcd"
                                             "x",
                                             7)},
                                {kind::failure},
                                hub_socket::close_protocol_error},
                    stream_case{"a reserved bit is a protocol error",
                                {server_frame(fin | 0x40 | 0x1, "x")},
                                {kind::failure},
                                hub_socket::close_protocol_error},
                    stream_case{"an unknown opcode is a protocol error",
                                {server_frame(fin | 0x3, "x")},
                                {kind::failure},
                                hub_socket::close_protocol_error},
                    stream_case{"a continuation with no message is a protocol error",
                                {server_frame(fin | 0x0, "x")},
                                {kind::failure},
                                hub_socket::close_protocol_error},
                    stream_case{"a new message inside a fragmented one is a protocol error",
                                {server_frame(0x1, "x"), server_frame(fin | 0x2, "y")},
                                {kind::failure},
                                hub_socket::close_protocol_error},
                    stream_case{"a fragmented ping is a protocol error",
                                {server_frame(0x9, "x")},
                                {kind::failure},
                                hub_socket::close_protocol_error},
                    stream_case{"a long ping is a protocol error",
                                {server_frame(fin | 0x9, std::string(126, 'p'))},
                                {kind::failure},
                                hub_socket::close_protocol_error},
                    stream_case{"a text that is no UTF-8 is invalid data",
                                {server_frame(fin | 0x1, "\xC3\x28")},
                                {kind::failure},
                                hub_socket::close_invalid_data},
                    stream_case{"a text split inside a character is one message",
                                {server_frame(0x1, "\xC3"), server_frame(fin | 0x0, "\xA9")},
                                {kind::text}},
                    stream_case{"nothing is read after a close",
                                {server_frame(fin | 0x8, "") + server_frame(fin | 0x1, "late")},
                                {kind::close},
                                hub_socket::close_no_status}),
    [](const testing::TestParamInfo<stream_case>& info) {
        return test_names::from_text(info.index, info.param.name);
    });

// Compares the event kinds in order and, when a code is set, the code of the last event only.
void expect_events(const stream_case& c, const std::vector<frame_event>& got) {
    ASSERT_EQ(got.size(), c.events.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].what, c.events[i]) << i;
    }
    if (c.code != 0) {
        EXPECT_EQ(got.back().code, c.code);
    }
}

// Feeding the given pieces and then the same bytes one per call must give the same events, so the
// reader has to keep partial headers, lengths and payloads between calls.
TEST_P(frame_reader_streams, read_whole_and_byte_by_byte_alike) {
    const auto& c = GetParam();
    frame_reader whole;
    std::vector<frame_event> got;
    for (const auto& piece : c.pieces) {
        for (auto& e : whole.feed(piece)) {
            got.push_back(std::move(e));
        }
    }
    expect_events(c, got);

    std::string all;
    for (const auto& piece : c.pieces) {
        all += piece;
    }
    // Streams over 4096 bytes, such as the limit-sized ones, are checked only as given.
    if (all.size() > 4096) {
        return;
    }
    frame_reader split;
    std::vector<frame_event> by_byte;
    for (char b : all) {
        for (auto& e : split.feed(std::string_view(&b, 1))) {
            by_byte.push_back(std::move(e));
        }
    }
    expect_events(c, by_byte);
}

TEST(frame_reader, messages_keep_their_bytes) {
    frame_reader r;
    // A fragmented text with a ping inside it, then a binary message, all in one call.
    auto got =
        r.feed(server_frame(0x1, "hé") + server_frame(fin | 0x9, "p") +
               server_frame(fin | 0x0, "llo") + server_frame(fin | 0x2, std::string("\0\1", 2)));
    ASSERT_EQ(got.size(), 3u);
    // The ping comes first because it arrives before the text is complete; the text's fragments
    // are joined byte for byte, including the two-byte é.
    EXPECT_EQ(got[0].data, "p");
    EXPECT_EQ(got[1].data, "héllo");
    EXPECT_EQ(got[2].data, std::string("\0\1", 2));
    // Once only complete messages have been fed, the reader holds no bytes.
    EXPECT_EQ(r.held(), 0u);
}

// A message past the limit is dropped from the header of the frame that
// takes it past, so none of that frame's payload is ever held: neither a
// single frame announcing tens of megabytes nor the fragment that tips a
// fragmented message over. The rest of it is skipped as it comes, and the
// message after it is read as ever.
struct too_big_case {
    const char* name;
    std::string before;
    // The length written in the header of the frame that takes the message past the limit.
    std::uint64_t announced;
    // Bytes held after before is fed, as held() reports them.
    std::size_t held_before;
};

class frame_reader_limit : public testing::TestWithParam<too_big_case> {};

// 64u << 20 is 64 MiB announced in a single frame.
INSTANTIATE_TEST_SUITE_P(
    cases, frame_reader_limit,
    testing::Values(too_big_case{"one byte past the limit", "", max_message_bytes + 1, 0},
                    too_big_case{"64 MiB in one frame", "", 64u << 20, 0},
                    too_big_case{"a fragment that tips the message over", server_frame(0x1, half),
                                 max_message_bytes / 2 + 1, max_message_bytes / 2},
                    too_big_case{"many small fragments",
                                 [] {
                                     // Sixteen fragments of max_message_bytes / 16 each, the first
                                     // starting a binary message; held_before expects them to fill
                                     // the limit exactly, so one more byte tips it over.
                                     std::string s;
                                     for (int i = 0; i < 16; ++i) {
                                         s +=
                                             server_frame(i == 0 ? 0x2 : 0x0,
                                                          std::string(max_message_bytes / 16, 'c'));
                                     }
                                     return s;
                                 }(),
                                 1, max_message_bytes}),
    [](const testing::TestParamInfo<too_big_case>& info) {
        return test_names::from_text(info.index, info.param.name);
    });

TEST_P(frame_reader_limit, drops_the_message_unheld_and_reads_the_next) {
    const auto& c = GetParam();
    frame_reader r;
    // The fragments before the tipping frame are still an incomplete message, so no event comes
    // yet.
    EXPECT_TRUE(r.feed(c.before).empty());
    EXPECT_EQ(r.held(), c.held_before);
    // With nothing before it, the frame is a whole binary message; after fragments, it is the
    // final continuation.
    std::uint8_t op = c.before.empty() ? (fin | 0x2) : (fin | 0x0);
    // Only the header is fed; it alone decides the drop, and held() falls to 0, so the fragments
    // already held are released.
    EXPECT_TRUE(r.feed(server_frame(op, c.announced)).empty());
    EXPECT_EQ(r.held(), 0u);
    // The payload as it arrives, in pieces of a mebibyte: nothing of it is held.
    const std::string piece(1u << 20, 'z');
    std::uint64_t left = c.announced;
    std::vector<hub_socket::frame_event> got;
    while (left > 0) {
        // Each feed takes at most one mebibyte; 64 MiB takes 64 calls, and the reader must hold
        // none of it.
        auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        for (auto& e : r.feed(std::string_view(piece).substr(0, take))) {
            got.push_back(std::move(e));
        }
        left -= take;
        EXPECT_EQ(r.held(), 0u);
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, kind::dropped);
    // The dropped event carries the message's total length in decimal; e.g. for the tipping
    // fragment it is max_message_bytes / 2 + (max_message_bytes / 2 + 1).
    EXPECT_EQ(got[0].data, std::to_string(c.held_before + c.announced));
    // Once the announced bytes are skipped, the reader is back at a frame boundary.
    auto next = r.feed(server_frame(fin | 0x1, "after"));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].what, kind::text);
    EXPECT_EQ(next[0].data, "after");
}

TEST(encode_frame, masks_the_payload_with_the_shortest_length_form) {
    const std::array<std::uint8_t, 4> mask{0x11, 0x22, 0x33, 0x44};
    // 125, 126, 65535 and 65536 sit on the edges of the 7-bit, 16-bit and 64-bit length forms.
    for (std::size_t n : {std::size_t{0}, std::size_t{125}, std::size_t{126}, std::size_t{65535},
                          std::size_t{65536}}) {
        std::string payload(n, 'q');
        std::string f = hub_socket::encode_frame(hub_socket::opcode::text, payload, mask);
        // The size is 2 header bytes, the extended length, 4 mask bytes and the payload; e.g. n =
        // 126 gives 2 + 2 + 4 + 126 = 134.
        std::size_t length_bytes = n < 126 ? 0 : n <= 0xFFFF ? 2 : 8;
        ASSERT_EQ(f.size(), 2 + length_bytes + 4 + n) << n;
        // 0x81 is FIN with the text opcode, and the second byte must carry the mask bit 0x80.
        EXPECT_EQ(static_cast<std::uint8_t>(f[0]), 0x81) << n;
        EXPECT_EQ(static_cast<std::uint8_t>(f[1]) & 0x80, 0x80) << n;
        std::string unmasked;
        // XOR with the mask that was passed in must restore the payload.
        for (std::size_t i = 0; i < n; ++i) {
            unmasked.push_back(static_cast<char>(f[2 + length_bytes + 4 + i] ^ mask[i % 4]));
        }
        EXPECT_EQ(unmasked, payload) << n;
    }
}

TEST(close_payload, cuts_a_long_reason_at_a_character) {
    // 60 ASCII bytes plus 40 two-byte characters make a 140-byte reason; with the 2-byte code that
    // is 142, over the 125-byte cap for a control frame.
    std::string reason(60, 'x');
    for (int i = 0; i < 40; ++i) {
        reason += "é";
    }
    std::string p = hub_socket::close_payload(1009, reason);
    // A plain cut at 125 bytes would leave 123 reason bytes, 60 ASCII and 63 from the é run,
    // splitting the 32nd é; the UTF-8 check below requires a cut at a character boundary instead.
    EXPECT_LE(p.size(), 125u);
    EXPECT_EQ(static_cast<std::uint8_t>(p[0]), 0x03);
    // 1009 is 3 * 256 + 241, so the big-endian code bytes are 0x03 and 0xF1.
    EXPECT_EQ(static_cast<std::uint8_t>(p[1]), 0xF1);
    EXPECT_TRUE(shell::is_utf8(p.substr(2)));
}

struct url_case {
    const char* url;
    bool allowed;
    // The expected request path and query when allowed; an empty path becomes "/".
    const char* resource = "";
};

class hub_url : public testing::TestWithParam<url_case> {};

INSTANTIATE_TEST_SUITE_P(
    cases, hub_url,
    testing::Values(url_case{"ws://127.0.0.1:47812/socket.io/?EIO=4&transport=websocket", true,
                             "/socket.io/?EIO=4&transport=websocket"},
                    url_case{"ws://127.0.0.1:47812", true, "/"},
                    url_case{"ws://127.0.0.1:47812?x=1", true, "/?x=1"},
                    url_case{"ws://127.0.0.1:47813/socket.io/", false},
                    url_case{"wss://127.0.0.1:47812/socket.io/", false},
                    url_case{"http://127.0.0.1:47812/socket.io/", false},
                    url_case{"ws://127.0.0.1:47812.example.test/", false},
                    url_case{"ws://user@127.0.0.1:47812/", false},
                    url_case{"ws://127.0.0.1:47812/#top", false},
                    url_case{"ws://127.0.0.1:47812/a b", false},
                    url_case{"ws://127.0.0.1:47812/a\r\nX: y", false},
                    url_case{"ws://127.0.0.1/", false}),
    [](const testing::TestParamInfo<url_case>& info) {
        return test_names::from_text(info.index, info.param.url);
    });

TEST_P(hub_url, only_the_hubs_origin_opens) {
    const auto& c = GetParam();
    // The hub's http URL maps to a ws origin with the same host and port.
    std::string origin = shell::hub_socket_origin({{"hub", "http://127.0.0.1:47812"}});
    ASSERT_EQ(origin, "ws://127.0.0.1:47812");
    auto read = hub_socket::read_hub_url(c.url, origin);
    // An accepted URL gives a socket_target and a refused one a target_failure.
    ASSERT_EQ(std::holds_alternative<hub_socket::socket_target>(read), c.allowed);
    if (c.allowed) {
        const auto& t = std::get<hub_socket::socket_target>(read);
        EXPECT_EQ(t.host, "127.0.0.1");
        EXPECT_EQ(t.port, 47812);
        EXPECT_FALSE(t.secure);
        EXPECT_EQ(t.resource, c.resource);
    } else {
        EXPECT_TRUE(
            std::get<hub_socket::target_failure>(read).text.starts_with("hub socket refused"));
    }
}

TEST(hub_socket_origin, follows_the_hubs_scheme_and_refuses_anything_else) {
    using nlohmann::json;
    // https maps to wss, http maps to ws, and a bracketed IPv6 host keeps its brackets. A hub URL
    // with a path, no hub entry, or an empty array gives an empty origin.
    EXPECT_EQ(shell::hub_socket_origin({{"hub", "https://hub.example.test"}}),
              "wss://hub.example.test");
    EXPECT_EQ(shell::hub_socket_origin({{"hub", "http://[::1]:9"}}), "ws://[::1]:9");
    EXPECT_EQ(shell::hub_socket_origin({{"hub", "https://hub.example.test/path"}}), "");
    EXPECT_EQ(shell::hub_socket_origin({{"core", "https://core.example.test"}}), "");
    EXPECT_EQ(shell::hub_socket_origin(json::array()), "");
    // Hosts compare without case, and wss without a port takes 443.
    auto secure =
        hub_socket::read_hub_url("wss://HUB.example.test/socket.io/", "wss://hub.example.test");
    ASSERT_TRUE(std::holds_alternative<hub_socket::socket_target>(secure));
    EXPECT_EQ(std::get<hub_socket::socket_target>(secure).port, 443);
    EXPECT_TRUE(std::get<hub_socket::socket_target>(secure).secure);
    // An empty origin refuses every URL.
    EXPECT_FALSE(std::holds_alternative<hub_socket::socket_target>(
        hub_socket::read_hub_url("ws://127.0.0.1:47812/", "")));
}

} // namespace
