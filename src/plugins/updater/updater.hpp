#pragma once

// The self-updater plug-in ("plugin:updater|..."): it asks the release
// server's manifest for a newer release, downloads it with its signature
// checked, and installs it over the running executable.

#include "shell/app.hpp"

#include <memory>

namespace shell {

// Commands, each answered once from the blocking pool:
//   check {timeout} gives null or the offer {rid, version, currentVersion,
//       date, body, rawJson};
//   download {rid, channel} sends {channel, message: {event, data}} events
//       "updater://download" to the calling window (Started, Progress,
//       Finished) and gives {rid} of the verified bytes;
//   download {rid, cancel: true} ends the running downloads of that offer,
//       which fail with "The download was cancelled.", and gives null;
//   install {rid, bytes} installs those bytes;
//   download_and_install {rid, channel} does both.
// A download also ends when a newer check replaces its offer and when the
// page that started it goes away.
class updater_plugin : public plugin {
  public:
    updater_plugin();
    ~updater_plugin() override;

    std::string name() const override { return "updater"; }
    // Reads the endpoint and the trusted key. Main thread only.
    std::optional<int> init(app& a) override;
    std::map<std::string, plugin_command> commands() override;
    // Ends the downloads that the window's page started. Main thread only.
    void page_gone(app& a, const std::string& window_label) override;

  private:
    struct impl;
    std::shared_ptr<impl> m_impl;
};

} // namespace shell
