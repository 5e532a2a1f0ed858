#pragma once

// The live programme's commands in the command table: whether this
// installation has a live configuration, publishing the page's WHIP offer,
// withdrawing a publication and relaying telemetry. The live server is the
// deployment profile's `live` origin, fixed when the program is built;
// nothing at run time can point the configured token elsewhere.

#include "pelkor_live/commands.hpp"
#include "shell/app.hpp"

namespace pelkor_live {

// The window whose page may use the live commands.
inline constexpr std::string_view main_window = "main";

// The live server and the configuration of this program. Any thread.
endpoint endpoint_of(const shell::app& app);

// Reads the configuration synchronously; every failure reads as false.
// Main thread (the dispatcher's).
bool pelkor_live_configured(const shell::app& app);

// The command bodies with their argument checks: an argument of the wrong
// shape is refused at once with the argument failure text; the request runs
// on the runtime's blocking pool and answers once. Main thread only.
void pelkor_live_publish(const shell::app& app, const shell::invocation& call,
                         const shell::responder& r);
void pelkor_live_close(const shell::app& app, const shell::invocation& call,
                       const shell::responder& r);
void pelkor_live_telemetry(const shell::app& app, const shell::invocation& call,
                           const shell::responder& r);

} // namespace pelkor_live
