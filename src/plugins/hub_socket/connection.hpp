#pragma once

// One WebSocket to the robot hub, read natively so that the link's size
// limit applies where the bytes enter (hub_socket/frames.hpp) and nothing of
// a refused message reaches the page.

#include "plugins/hub_socket/target.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hub_socket {

// What a connection reports, each on the main context it was opened on.
// `closed` comes exactly once, last, also for a connection that never opened.
struct connection_handlers {
    std::function<void()> opened;
    std::function<void(std::string data, bool binary)> message;
    std::function<void(std::uint16_t code, std::string reason, bool clean)> closed;
};

// Gives up on an opening handshake or a closing one that takes longer: the
// hub answers either within a second on any working network.
inline constexpr unsigned handshake_seconds = 20;

class connection {
  public:
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Connects to the target (TLS for wss) and opens the WebSocket. Runs on
    // the calling thread's default main context, which must be running.
    static std::shared_ptr<connection> open(const socket_target& target,
                                            connection_handlers handlers);

    // Queues one message; fails with the reason when the socket is not open.
    std::optional<std::string> send(std::string_view data, bool binary);

    // Starts the closing handshake (or ends a connection still opening);
    // `closed` follows. Doing it again does nothing.
    void close(std::uint16_t code = 1000, std::string_view reason = {});

    struct impl;

  private:
    explicit connection(std::shared_ptr<impl> p);
    std::shared_ptr<impl> m_impl;
};

} // namespace hub_socket
