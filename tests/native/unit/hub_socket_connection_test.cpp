// The native hub socket against a small WebSocket server on loopback that
// writes each case's frames byte for byte, so that the size limit is seen
// as the hub would meet it: whole messages, fragments and the close it
// gets back.

#include "case_names.hpp"
#include "loopback_server.hpp"
#include "plugins/hub_socket/connection.hpp"
#include "plugins/hub_socket/frames.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using hub_socket::max_message_bytes;

// One frame from the client as the server reads it.
struct client_frame {
    // The low four bits of the first header byte, e.g. 0x1 text, 0x2 binary, 0x8 close.
    std::uint8_t opcode = 0;
    std::string payload;
};

// Loops because recv may return fewer bytes than asked. Returns false on end of stream, an error
// or the receive timeout, leaving out partly filled.
bool read_exact(int fd, std::string& out, std::size_t n) {
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
        if (r <= 0) {
            return false;
        }
        got += std::size_t(r);
    }
    return true;
}

// Parses one client frame: two header bytes, an optional 2- or 8-byte big-endian length, a 4-byte
// mask and the payload, which is then unmasked. The FIN bit is not kept, and the mask is always
// read because client frames carry one. Any short read gives std::nullopt.
std::optional<client_frame> read_client_frame(int fd) {
    std::string h;
    if (!read_exact(fd, h, 2)) {
        return std::nullopt;
    }
    client_frame f{std::uint8_t(h[0] & 0x0F), {}};
    // The low seven bits hold the length, with 126 or 127 meaning a 16-bit or 64-bit length
    // follows; e.g. a second byte of 0xFE is masked with a 16-bit length.
    std::uint64_t length = std::uint8_t(h[1]) & 0x7F;
    std::string ext;
    if (length >= 126) {
        std::size_t n = length == 126 ? 2 : 8;
        if (!read_exact(fd, ext, n)) {
            return std::nullopt;
        }
        length = 0;
        for (char c : ext) {
            length = (length << 8) | std::uint8_t(c);
        }
    }
    std::string mask;
    if (!read_exact(fd, mask, 4) || !read_exact(fd, f.payload, length)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < f.payload.size(); ++i) {
        // XORing payload byte i with mask byte i % 4 undoes the client's masking.
        f.payload[i] = char(f.payload[i] ^ mask[i % 4]);
    }
    return f;
}

// Builds an unmasked server frame from the given first byte (FIN, reserved bits and opcode) using
// the shortest length form; e.g. a 300-byte payload gets 126, then 0x01 0x2C.
std::string frame(std::uint8_t first, std::string_view payload) {
    std::string f(1, char(first));
    std::uint64_t length = payload.size();
    if (length < 126) {
        f.push_back(char(length));
    } else if (length <= 0xFFFF) {
        f += {char(126), char(length >> 8), char(length & 0xFF)};
    } else {
        f.push_back(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            f.push_back(char((length >> shift) & 0xFF));
        }
    }
    return f + std::string(payload);
}

// Reads the big-endian status code of a close payload, e.g. bytes 0x03 0xE8 give 3 * 256 + 232 =
// 1000; a payload under two bytes gives 0.
std::uint16_t close_code_of(const client_frame& f) {
    return f.payload.size() < 2
               ? 0
               : std::uint16_t((std::uint8_t(f.payload[0]) << 8) | std::uint8_t(f.payload[1]));
}

// A server for one connection: it answers the opening handshake and then
// runs the case's script on the socket.
class ws_server {
  public:
    using script = std::function<void(int fd)>;

    explicit ws_server(script s) : m_script(std::move(s)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 in the zeroed address lets the kernel pick a free loopback port, which
        // getsockname then reads back.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 4);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // The thread starts only after m_port is set, and it serves a single accepted connection.
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting down the listening socket wakes an accept4 that is still waiting, so the join can
    // finish even when no client came.
    ~ws_server() {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }

    hub_socket::socket_target target() const {
        std::string authority = "127.0.0.1:" + std::to_string(m_port);
        // A plain loopback target whose authority carries the chosen port.
        return {false, "127.0.0.1", m_port, "/socket.io/?EIO=4&transport=websocket", authority};
    }

  private:
    void serve() {
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // The 60-second receive timeout bounds every recv on this socket, so a stalled client
        // cannot keep the thread, and with it the destructor's join, waiting forever.
        timeval limit{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string head;
        char c = 0;
        // Reading one byte at a time stops right after the blank line that ends the request, so no
        // later bytes are consumed here.
        while (!head.ends_with("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1) {
            head.push_back(c);
        }
        auto at = head.find("Sec-WebSocket-Key: ");
        if (at != std::string::npos) {
            // 19 is the length of "Sec-WebSocket-Key: ". The key is joined with the WebSocket
            // handshake's fixed GUID, and the base64 SHA-1 of the result is the
            // Sec-WebSocket-Accept value the client checks.
            std::string key = head.substr(at + 19, head.find("\r\n", at) - at - 19) +
                              "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
            guint8 digest[20];
            gsize n = sizeof digest;
            GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA1);
            g_checksum_update(sum, reinterpret_cast<const guchar*>(key.data()), gssize(key.size()));
            g_checksum_get_digest(sum, digest, &n);
            g_checksum_free(sum);
            gchar* accept = g_base64_encode(digest, n);
            test_server::send_all(fd, std::string("HTTP/1.1 101 Switching Protocols\r\n"
                                                  "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                                  "Sec-WebSocket-Accept: ") +
                                          accept + "\r\n\r\n");
            g_free(accept);
            // The script runs only after a handshake that carried a key; otherwise the socket is
            // closed at once.
            m_script(fd);
        }
        ::close(fd);
    }

    script m_script;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

// What the page would see of one connection.
struct seen {
    bool opened = false;
    // Each message paired with true when it arrived as binary.
    std::vector<std::pair<std::string, bool>> messages;
    // Set by the close callback; once set, it ends the run loop.
    std::optional<std::uint16_t> code;
    std::string reason;
    bool clean = false;
};

// Runs a connection on a main context of this thread until it has closed.
seen run_connection(const hub_socket::socket_target& target,
                    const std::function<void(hub_socket::connection&)>& on_open = {}) {
    // A fresh context pushed as the thread default, so the sources the connection creates attach
    // to it and run only in the loop below.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    seen s;
    std::shared_ptr<hub_socket::connection> conn;
    // on_open dereferences conn, so it relies on the open callback running from the loop after
    // open has returned.
    conn = hub_socket::connection::open(
        target,
        {[&] {
             s.opened = true;
             if (on_open) {
                 on_open(*conn);
             }
         },
         [&](std::string data, bool binary) { s.messages.emplace_back(std::move(data), binary); },
         [&](std::uint16_t code, std::string reason, bool clean) {
             s.code = code;
             s.reason = std::move(reason);
             s.clean = clean;
         }});
    // The deadline ends the loop for a connection that never closes; the caller's checks on code
    // then fail instead of hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!s.code && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(context, TRUE);
    }
    if (s.code) {
        // Once the connection is closed, send must refuse; a returned value is the error text.
        EXPECT_TRUE(conn->send("late", false).has_value());
    }
    // The connection is released before its context is popped and unreffed.
    conn.reset();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return s;
}

struct limit_case {
    const char* name;
    std::vector<std::string> frames;
    // The close the page sees, and the one the server gets back (0: none read).
    std::uint16_t code;
    std::uint16_t server_gets;
    // Messages delivered to the page; each must be exactly max_message_bytes long.
    std::size_t messages;
};

class hub_connection_limit : public testing::TestWithParam<limit_case> {};

// Two fragments of this size total at least max_message_bytes + 1, so together they exceed the
// limit.
const std::string half_and_one(max_message_bytes / 2 + 1, 'h');

// Every case ends with a 1000 close from the server and expects 1000 back, which shows that an
// oversized message is dropped without closing the connection.
INSTANTIATE_TEST_SUITE_P(
    cases, hub_connection_limit,
    testing::Values(
        limit_case{"the limit itself passes",
                   {frame(0x82, std::string(max_message_bytes, 'a')), frame(0x88, "\x03\xE8")},
                   1000,
                   1000,
                   1},
        limit_case{"one byte past the limit is dropped and the next passes",
                   {frame(0x82, std::string(max_message_bytes + 1, 'a')),
                    frame(0x82, std::string(max_message_bytes, 'a')), frame(0x88, "\x03\xE8")},
                   1000,
                   1000,
                   1},
        limit_case{"fragments past the limit together are dropped",
                   {frame(0x01, half_and_one), frame(0x80, half_and_one),
                    frame(0x82, std::string(max_message_bytes, 'a')), frame(0x88, "\x03\xE8")},
                   1000,
                   1000,
                   1},
        limit_case{"a text past the limit is dropped",
                   {frame(0x81, std::string(max_message_bytes + 1, 't')), frame(0x88, "\x03\xE8")},
                   1000,
                   1000,
                   0}),
    [](const testing::TestParamInfo<limit_case>& info) {
        return test_names::from_text(info.index, info.param.name);
    });

TEST_P(hub_connection_limit, keeps_the_connection_past_a_dropped_message) {
    const auto& c = GetParam();
    std::uint16_t server_got = 0;
    // Writes every frame at once, then reads client frames until a close and keeps its code,
    // skipping any other frame.
    auto script = [&](int fd) {
        for (const auto& f : c.frames) {
            test_server::send_all(fd, f);
        }
        while (auto f = read_client_frame(fd)) {
            if (f->opcode == 0x8) {
                server_got = close_code_of(*f);
                break;
            }
        }
    };
    seen s;
    {
        ws_server server(script);
        s = run_connection(server.target());
    }
    EXPECT_TRUE(s.opened);
    ASSERT_TRUE(s.code.has_value());
    EXPECT_EQ(*s.code, c.code);
    EXPECT_EQ(s.messages.size(), c.messages);
    if (c.code == hub_socket::close_too_big) {
        EXPECT_EQ(s.reason, "message too big");
        EXPECT_FALSE(s.clean);
    }
    // Delivered messages all have the limit's length, so a message past the limit never arrives
    // cut short.
    for (const auto& m : s.messages) {
        EXPECT_EQ(m.first.size(), max_message_bytes);
    }
    // 0 would mean the server read no close from the client before the stream ended.
    EXPECT_EQ(server_got, c.server_gets);
}

TEST(hub_connection, passes_texts_and_binary_frames_both_ways) {
    std::vector<client_frame> got;
    // Echoes the first two client frames back as final frames with the same opcode, then closes
    // with 1000 and reads the client's close reply.
    auto script = [&](int fd) {
        for (int i = 0; i < 2; ++i) {
            auto f = read_client_frame(fd);
            if (!f) {
                return;
            }
            got.push_back(*f);
            test_server::send_all(fd, frame(std::uint8_t(0x80 | f->opcode), f->payload));
        }
        test_server::send_all(fd, frame(0x88, "\x03\xE8"));
        read_client_frame(fd);
    };
    seen s;
    {
        ws_server server(script);
        // Sends from on_open a text with a two-byte UTF-8 character and a binary payload holding a
        // NUL and 0xFF; an empty result means the frame was accepted.
        s = run_connection(server.target(), [](hub_socket::connection& c) {
            EXPECT_FALSE(c.send("42[\"hé\"]", false).has_value());
            EXPECT_FALSE(c.send(std::string("\0\xFF", 2), true).has_value());
        });
    }
    ASSERT_EQ(got.size(), 2u);
    // The client keeps each message's kind: text goes out as opcode 0x1 and binary as 0x2.
    EXPECT_EQ(got[0].opcode, 0x1);
    EXPECT_EQ(got[1].opcode, 0x2);
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_EQ(s.messages[0], std::make_pair(std::string("42[\"hé\"]"), false));
    EXPECT_EQ(s.messages[1], std::make_pair(std::string("\0\xFF", 2), true));
    EXPECT_EQ(s.code, 1000);
    EXPECT_TRUE(s.clean);
}

TEST(hub_connection, a_refused_connection_closes_with_1006) {
    // A port that was free a moment ago: nothing listens on it.
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    std::uint16_t port = ntohs(addr.sin_port);
    ::close(probe);
    // A connection to the port freed above is expected to be refused, so the page never sees an
    // open and gets 1006 with clean false.
    seen s = run_connection({false, "127.0.0.1", port, "/", "127.0.0.1:" + std::to_string(port)});
    EXPECT_FALSE(s.opened);
    EXPECT_EQ(s.code, 1006);
    EXPECT_FALSE(s.clean);
}

} // namespace
