#pragma once

// The HTTP fetch plug-in ("plugin:http|..."): the page's requests to the
// maker's web services, made by the native HTTP client and limited to the
// URL scope of the capability grants.

#include "shell/app.hpp"

#include <memory>

namespace shell {

// Commands, all answered once and never blocking the main loop:
//   fetch {method, url, headers: [[name, value]...], body: base64 or null}
//       checks the URL against the scope, starts the request and gives its id;
//   fetch_send {rid} gives the answer head {status, statusText, url, headers,
//       rid} once it has arrived, where rid names the body;
//   fetch_read_body {rid} gives the next piece {chunk: base64, done};
//   fetch_cancel {rid} and fetch_cancel_body {rid} abort the transfer.
// Redirects are followed here, at most five, each one checked against the
// scope again. Header values and bodies are never logged.
class http_plugin : public plugin {
  public:
    http_plugin();
    ~http_plugin() override;

    std::string name() const override { return "http"; }
    // Reads the scope from the grants. Main thread only.
    std::optional<int> init(app& a) override;
    std::map<std::string, plugin_command> commands() override;
    // Aborts every request still in flight. Main thread only.
    void shutdown(app& a) override;

  private:
    struct impl;
    std::shared_ptr<impl> m_impl;
};

} // namespace shell
