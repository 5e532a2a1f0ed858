/*
 * Runs one client WebSocket connection to the hub over GIO, driven entirely by asynchronous
 * callbacks on the thread-default main context. open builds an impl and starts connecting. The
 * connect callback then queues the upgrade request, and read_cb passes bytes to take_head until
 * the answer head is checked, then to the frame_reader; queue and write_next send one encoded
 * frame at a time. The state runs connecting, handshake, open, closing, closed, and end moves it
 * to closed just once, cancels pending I/O and calls the closed handler. Each pending callback
 * holds a shared_ptr to impl, so impl outlives the connection object until those callbacks have
 * run.
 */
#include "plugins/hub_socket/connection.hpp"

#include "plugins/hub_socket/frames.hpp"
#include "shell/detail/gobject_ptr.hpp"
#include "shell/text.hpp"

#include <array>
#include <deque>
#include <gio/gio.h>
#include <utility>

namespace hub_socket {
namespace {

using shell::detail::g_error_ptr;
using shell::detail::g_object_ptr;

// The answer head to the opening request is a few hundred bytes; a longer
// one is no WebSocket server's.
constexpr std::size_t max_head_bytes = 16 * 1024;
// The most bytes asked for per read; a read may return fewer.
constexpr std::size_t read_chunk = 64 * 1024;
constexpr std::string_view accept_guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string base64(const std::uint8_t* bytes, std::size_t n) {
    shell::detail::g_string_ptr text(g_base64_encode(bytes, n));
    return text.get();
}

// SHA-1 of the key joined with accept_guid, then base64-encoded: the 20-byte digest gives 28
// characters, which the hub's Sec-WebSocket-Accept value must equal.
std::string expected_accept(const std::string& key) {
    std::string joined = key + std::string(accept_guid);
    std::array<std::uint8_t, 20> digest{};
    gsize length = digest.size();
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(joined.data()), gssize(joined.size()));
    g_checksum_get_digest(sum, digest.data(), &length);
    g_checksum_free(sum);
    return base64(digest.data(), length);
}

// The value of a header of the answer head, or nothing.
std::optional<std::string> header_value(const std::string& head, std::string_view name) {
    // Names are matched on a lower-cased copy, so callers pass them in lower case, while the value
    // is cut from the original head. The needle begins with "\r\n", so the status line is never
    // read as a header, and only the first header with that name counts.
    std::string lowered = shell::ascii_lower(head);
    std::string needle = "\r\n" + std::string(name) + ":";
    auto at = lowered.find(needle);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    auto start = at + needle.size();
    auto end = head.find("\r\n", start);
    std::string value = head.substr(start, end - start);
    auto first = value.find_first_not_of(" \t");
    auto last = value.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

} // namespace

struct connection::impl : std::enable_shared_from_this<impl> {
    enum class state { connecting, handshake, open, closing, closed };

    socket_target target;
    connection_handlers handlers;
    state now = state::connecting;
    g_object_ptr<GCancellable> cancellable{g_cancellable_new()};
    g_object_ptr<GSocketClient> client{g_socket_client_new()};
    g_object_ptr<GSocketConnection> stream;
    // The base64 nonce sent in the request, kept for checking the accept header.
    std::string key;
    std::string head;
    frame_reader reader;
    std::array<char, read_chunk> buffer{};
    // Whole encoded frames; only the front one is being written, so frames never interleave on the
    // stream.
    std::deque<std::string> outgoing;
    bool writing = false;
    // The close to report once the stream has ended.
    std::uint16_t close_code = 1006;
    std::string close_reason;
    bool close_clean = false;
    // Set once the dropped-message warning has been logged.
    bool said_dropped = false;
    // Set when the queued close echo should end the connection once it has been written.
    bool close_after_write = false;
    // The timeout source of the opening or closing handshake, held here until it is destroyed or
    // fires.
    GSource* guard = nullptr;

    // A reference that keeps the connection alive across one callback.
    gpointer hold() { return new std::shared_ptr<impl>(shared_from_this()); }
    // Consumes the heap shared_ptr that hold made, so each hold() must be matched by exactly one
    // take in its callback.
    static std::shared_ptr<impl> take(gpointer user) {
        auto* held = static_cast<std::shared_ptr<impl>*>(user);
        std::shared_ptr<impl> self = std::move(*held);
        delete held;
        return self;
    }

    void start() {
        g_socket_client_set_tls(client.get(), target.secure ? TRUE : FALSE);
        // Armed before connecting, so one timeout covers the TCP connect, TLS and the upgrade
        // answer together.
        arm_guard();
        g_socket_client_connect_to_host_async(client.get(), target.authority.c_str(), target.port,
                                              cancellable.get(), connected_cb, hold());
    }

    // Ends a handshake (opening or closing) that the hub never completes.
    void arm_guard() {
        disarm_guard();
        // The callback holds only a weak_ptr, so a pending timer does not keep the connection
        // alive; the destroy notify frees that weak_ptr whether the source fires or is destroyed.
        guard = g_timeout_source_new_seconds(handshake_seconds);
        g_source_set_callback(
            guard,
            [](gpointer user) -> gboolean {
                auto self = static_cast<std::weak_ptr<impl>*>(user)->lock();
                if (self) {
                    self->guard_fired();
                }
                return G_SOURCE_REMOVE;
            },
            new std::weak_ptr<impl>(weak_from_this()),
            [](gpointer user) { delete static_cast<std::weak_ptr<impl>*>(user); });
        g_source_attach(guard, g_main_context_get_thread_default());
    }

    void disarm_guard() {
        if (guard != nullptr) {
            g_source_destroy(guard);
            g_source_unref(guard);
            guard = nullptr;
        }
    }

    void guard_fired() {
        // Returning G_SOURCE_REMOVE detaches the source, so only this object's reference is
        // dropped here, and disarm_guard must not destroy it again.
        g_source_unref(guard);
        guard = nullptr;
        if (now == state::closing) {
            end(close_code, close_reason, false);
        } else if (now != state::open && now != state::closed) {
            end(1006, "handshake timed out", false);
        }
    }

    static void connected_cb(GObject* source, GAsyncResult* result, gpointer user) {
        auto self = take(user);
        GError* raw = nullptr;
        GSocketConnection* made =
            g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, &raw);
        g_error_ptr error(raw);
        // A failure, a cancel by end included, goes to end, which returns at once if the
        // connection has already ended.
        if (made == nullptr) {
            self->end(1006, error ? error->message : "connection failed", false);
            return;
        }
        self->stream = g_object_ptr<GSocketConnection>(made);
        // Ended while connecting: the stream is stored only so that its reference is released with
        // impl.
        if (self->now == state::closed) {
            return;
        }
        self->now = state::handshake;
        std::array<std::uint8_t, 16> nonce{};
        for (auto& b : nonce) {
            b = static_cast<std::uint8_t>(g_random_int_range(0, 256));
        }
        self->key = base64(nonce.data(), nonce.size());
        self->queue(
            "GET " + self->target.resource + " HTTP/1.1\r\nHost: " + self->target.authority +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + self->key +
            "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        // Reading starts at once, so the answer head is gathered while the request may still be in
        // the write queue.
        self->read_more();
    }

    void queue(std::string bytes) {
        outgoing.push_back(std::move(bytes));
        write_next();
    }

    void write_next() {
        // Only one write is in flight at a time, and nothing is sent before the stream exists;
        // written_cb pops the front and starts the next.
        if (writing || outgoing.empty() || !stream) {
            return;
        }
        writing = true;
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(stream.get()));
        const std::string& front = outgoing.front();
        g_output_stream_write_all_async(out, front.data(), front.size(), G_PRIORITY_DEFAULT,
                                        cancellable.get(), written_cb, hold());
    }

    static void written_cb(GObject* source, GAsyncResult* result, gpointer user) {
        auto self = take(user);
        GError* raw = nullptr;
        gboolean ok =
            g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &raw);
        g_error_ptr error(raw);
        self->writing = false;
        if (!ok) {
            // A failed or cancelled write ends the connection as unclean.
            self->end(1006, "", false);
            return;
        }
        self->outgoing.pop_front();
        // Set only after a close echo has been queued, so the connection ends with the hub's close
        // once that frame is out.
        if (self->outgoing.empty() && self->close_after_write) {
            self->end(self->close_code, self->close_reason, self->close_clean);
            return;
        }
        self->write_next();
    }

    void read_more() {
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(stream.get()));
        g_input_stream_read_async(in, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT,
                                  cancellable.get(), read_cb, hold());
    }

    static void read_cb(GObject* source, GAsyncResult* result, gpointer user) {
        auto self = take(user);
        GError* raw = nullptr;
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &raw);
        g_error_ptr error(raw);
        // Reads cancelled by end land here and are ignored.
        if (self->now == state::closed) {
            return;
        }
        if (n <= 0) {
            // A zero or failed read means the stream has ended. It counts as clean only while
            // closing after a close frame was received; the code is close_code, 1006 unless a
            // close set another.
            bool clean = self->now == state::closing && self->close_clean;
            self->end(self->close_code, self->close_reason, clean);
            return;
        }
        std::string_view bytes(self->buffer.data(), std::size_t(n));
        // take_head trims bytes to what follows the head, so frames that arrive in the same read
        // as the head are not lost.
        if (self->now == state::handshake && !self->take_head(bytes)) {
            return;
        }
        if (!bytes.empty() && !self->take_frames(bytes)) {
            return;
        }
        self->read_more();
    }

    // Reads the answer head; false once the connection has ended.
    bool take_head(std::string_view& bytes) {
        // The head grows no further than the limit and the blank line's four bytes.
        std::size_t before = head.size();
        // With before = 100 and a 20000-byte read, only 16288 bytes (16384 + 4 - 100) are taken,
        // so the head never grows past 16388 bytes.
        head.append(bytes.substr(0, max_head_bytes + 4 - before));
        auto end_at = head.find("\r\n\r\n");
        if (end_at == std::string::npos) {
            if (head.size() > max_head_bytes) {
                end(1006, "malformed handshake", false);
                return false;
            }
            bytes = {};
            return true;
        }
        // end_at + 4 is where the frames begin within the whole head, and subtracting before makes
        // it an offset into this read: with before = 10 and the blank line at 30, the first 24
        // bytes of this read belong to the head.
        bytes.remove_prefix(end_at + 4 - before);
        // Keeps the last header's "\r\n", so header_value can find where its value ends.
        head.resize(end_at + 2);
        bool upgraded =
            head.starts_with("HTTP/1.1 101") &&
            shell::ascii_lower(header_value(head, "upgrade").value_or("")) == "websocket" &&
            header_value(head, "sec-websocket-accept") == expected_accept(key) &&
            // Nothing was offered, so nothing may have been taken.
            !header_value(head, "sec-websocket-extensions") &&
            !header_value(head, "sec-websocket-protocol");
        head.clear();
        if (!upgraded) {
            end(1006, "the hub refused the WebSocket", false);
            return false;
        }
        now = state::open;
        disarm_guard();
        if (handlers.opened) {
            handlers.opened();
        }
        // The opened handler may already have closed the connection; if so, the rest of this read
        // is not parsed.
        return now == state::open;
    }

    // Hands the frames on; false once the connection has ended.
    bool take_frames(std::string_view bytes) {
        for (auto& event : reader.feed(bytes)) {
            switch (event.what) {
            case frame_event::kind::text:
            case frame_event::kind::binary:
                // Data that arrives after a close has begun is discarded.
                if (now == state::open && handlers.message) {
                    handlers.message(std::move(event.data),
                                     event.what == frame_event::kind::binary);
                }
                break;
            case frame_event::kind::ping:
                if (now == state::open) {
                    queue(encode_frame(opcode::pong, event.data, mask()));
                }
                break;
            case frame_event::kind::pong:
                break;
            case frame_event::kind::dropped:
                // The page's link would drop it as well; it was never held.
                // Said once a connection, so a hub that keeps sending them
                // cannot flood the log.
                if (!said_dropped) {
                    said_dropped = true;
                    g_warning("hub socket: a message of %s bytes past the %llu-byte limit "
                              "was dropped unread",
                              event.data.c_str(),
                              static_cast<unsigned long long>(max_message_bytes));
                }
                break;
            case frame_event::kind::close:
                // Set for every close received, so an end that follows it reports a clean close.
                close_clean = true;
                if (now == state::open) {
                    // Answer with the same code, then end once it is written.
                    close_code = event.code;
                    close_reason = event.data;
                    // A close that carried close_no_status is answered with an empty payload
                    // rather than with that code.
                    std::uint16_t echoed = event.code == close_no_status ? 0 : event.code;
                    queue(encode_frame(opcode::close,
                                       echoed == 0 ? std::string() : close_payload(echoed, ""),
                                       mask()));
                    close_after_write = true;
                    now = state::closing;
                } else {
                    end(event.code, event.data, true);
                }
                // Returning false ends both this batch and all further reads; read_cb does not
                // read again.
                return false;
            case frame_event::kind::failure:
                // The hub broke the protocol or the limit: say why, and
                // read on (the reader now drops everything) until the hub
                // ends the connection, so that it gets the close frame
                // rather than a reset.
                fail(event.code, event.data);
                // Returning true keeps reading, but events later in this same batch are not handed
                // on.
                return true;
            }
            if (now == state::closed) {
                return false;
            }
        }
        return true;
    }

    static std::array<std::uint8_t, 4> mask() {
        // Each outgoing frame gets a fresh four-byte mask, taken from one random 32-bit number.
        guint32 r = g_random_int();
        return {std::uint8_t(r), std::uint8_t(r >> 8), std::uint8_t(r >> 16),
                std::uint8_t(r >> 24)};
    }

    void fail(std::uint16_t code, const std::string& reason) {
        close_code = code;
        close_reason = reason;
        close_clean = false;
        now = state::closing;
        queue(encode_frame(opcode::close, close_payload(code, reason), mask()));
        // Rearming makes a hub that never answers the close end after handshake_seconds, with the
        // failure's code.
        arm_guard();
    }

    void close(std::uint16_t code, std::string_view reason) {
        // Only an open connection sends a close frame. One still connecting or handshaking ends at
        // once, and a call while closing or closed does nothing.
        if (now == state::open) {
            close_code = code;
            close_reason = std::string(reason);
            close_clean = false;
            now = state::closing;
            queue(encode_frame(opcode::close, close_payload(code, reason), mask()));
            arm_guard();
        } else if (now == state::connecting || now == state::handshake) {
            end(1006, "", false);
        }
    }

    void end(std::uint16_t code, std::string reason, bool clean) {
        if (now == state::closed) {
            return;
        }
        // Set first, so a handler or callback that re-enters end returns at once.
        now = state::closed;
        disarm_guard();
        g_cancellable_cancel(cancellable.get());
        if (stream) {
            g_io_stream_close(G_IO_STREAM(stream.get()), nullptr, nullptr);
        }
        outgoing.clear();
        // The handlers are cleared before closed runs, so no opened or message call follows it,
        // and the closed handler may drop the connection.
        auto done = std::exchange(handlers.closed, nullptr);
        handlers = {};
        if (done) {
            done(code, std::move(reason), clean);
        }
    }
};

connection::connection(std::shared_ptr<impl> p) : m_impl(std::move(p)) {}

connection::~connection() {
    // Whatever is still in flight ends with the owner; no handler runs after.
    m_impl->handlers = {};
    // impl may live on until its cancelled callbacks run, and those then find it closed.
    m_impl->end(1001, "", false);
}

std::shared_ptr<connection> connection::open(const socket_target& target,
                                             connection_handlers handlers) {
    auto p = std::make_shared<impl>();
    p->target = target;
    p->handlers = std::move(handlers);
    // start only begins asynchronous work, whose callbacks are dispatched from the main context,
    // so the caller receives the connection before any handler can run.
    p->start();
    return std::shared_ptr<connection>(new connection(p));
}

std::optional<std::string> connection::send(std::string_view data, bool binary) {
    // Sending is refused in every state but open, closing included.
    if (m_impl->now != impl::state::open) {
        return "the hub socket is not open";
    }
    m_impl->queue(encode_frame(binary ? opcode::binary : opcode::text, data, impl::mask()));
    return std::nullopt;
}

void connection::close(std::uint16_t code, std::string_view reason) {
    m_impl->close(code, reason);
}

} // namespace hub_socket
