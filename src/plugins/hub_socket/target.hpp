#pragma once

// Which addresses the native hub socket may open.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace hub_socket {

// A WebSocket address split for the connection and its opening request.
struct socket_target {
    bool secure = false;
    std::string host;
    std::uint16_t port = 0;
    // The request target: the path and query ("/" when the address has none).
    std::string resource;
    // The Host header: the host and port as the address names them.
    std::string authority;
};

struct target_failure {
    std::string text;
};

// Reads `url` as an address of the robot hub: a ws or wss address whose
// origin is exactly `hub_origin` (shell::hub_socket_origin), with no user
// name, password or fragment. The page names the address, and the page may
// carry outside data; a socket it could point anywhere would let that data
// reach hosts on the operator's network with the program's connection, so
// only the configured hub is accepted. Any thread; pure.
std::variant<socket_target, target_failure> read_hub_url(std::string_view url,
                                                         std::string_view hub_origin);

} // namespace hub_socket
