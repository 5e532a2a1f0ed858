#pragma once

// The hub socket plug-in ("plugin:hub-socket|..."): the robot hub's
// WebSocket for the page of window main, read natively so that a message
// past the link's limit is refused where it enters the program and never
// reaches the web process (see hub_socket/connection.hpp).

#include "shell/app.hpp"

#include <memory>

namespace hub_socket {

// Commands, each answered once:
//   open {url} opens a socket to the deployment's hub and gives its id
//       `socket`; any other address, or a fifth socket of the page, fails;
//   send {socket, data, binary}: data is the text, or the bytes in base64
//       for binary; fails once the socket is not open;
//   close {socket} starts the closing handshake;
//   read {} answers once every event emitted before it has reached the page.
// Events to window main, "hub-socket://event", each with `socket` and
// `type`: "open"; "message" {data, binary} (base64 bytes when binary);
// "close" {code, reason, wasClean}, the last of its socket. A message past
// the limit is dropped unread, and the socket goes on.
class hub_socket_plugin : public shell::plugin {
  public:
    hub_socket_plugin();
    ~hub_socket_plugin() override;

    std::string name() const override { return "hub-socket"; }
    // Reads the hub's origin from the deployment. Main thread only.
    std::optional<int> init(shell::app& a) override;
    std::map<std::string, shell::plugin_command> commands() override;
    // Closes the sockets of a page that has gone: nothing could read them.
    // Main thread only.
    void page_gone(shell::app& a, const std::string& window_label) override;
    // Closes every socket. Main thread only.
    void shutdown(shell::app& a) override;

    struct impl;

  private:
    std::shared_ptr<impl> m_impl;
};

} // namespace hub_socket
