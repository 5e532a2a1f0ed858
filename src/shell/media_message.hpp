#pragma once

// The binary message that carries one media unit from the shell to the web
// process of a window, where the program's web-process extension hands it to
// the page as an ArrayBuffer. Shared by both ends, so the two read the same
// layout; needs GLib only.

#include "shell/media_unit.hpp"

#include <cstdint>
#include <glib.h>
#include <optional>
#include <string_view>

namespace shell::media_message {

// The name of the message.
inline constexpr const char* name = "quorvane:media";

// The version of the message's layout. Raised with every change to `type`
// or to what the extension does with a unit, so that a shell never sends
// units to an extension of another build that would misread them.
inline constexpr std::uint32_t version = 1;

// The message the extension sends to the shell once it is set up for a new
// document of a page: from then on that document takes units as bytes. Its
// parameters are the version the extension reads.
inline constexpr const char* ready_name = "quorvane:media-ready";
inline constexpr const char* ready_type = "(u)";

// The message, without parameters, that has the extension's web process
// collect the page's unreachable script objects at once. The test probe
// sends it before it reads the process's memory, so that the reading does
// not depend on when the collector would have run.
inline constexpr const char* collect_name = "quorvane:collect";

// The GVariant type of the parameters: pc, transceiver, kind ("video" or
// "audio"), key frame, timestamp in microseconds, the bytes.
inline constexpr const char* type = "(ttsbtay)";

// The parameters of the message for a unit, as a new (not floating)
// reference. Any thread.
GVariant* encode(const media_unit& unit);

// The unit the parameters carry, or nothing when they are not of this
// message's type or name another kind of media. Its bytes are not copied:
// they stay valid while the parameters do.
std::optional<media_unit> decode(GVariant* parameters);

// The parameters of the ready message of this build, as a new (not
// floating) reference.
GVariant* encode_ready();

// True when the parameters of a ready message announce an extension that
// reads this build's units.
bool ready_matches(GVariant* parameters);

// Whether a window's page takes units as bytes. Until the extension of its
// current document has announced this build's version, and again after
// every new load or loss of the web process, it does not, and units go to
// the page as events instead. Main thread only.
class route {
  public:
    // A ready message from the window's web process.
    void announced(GVariant* parameters) { m_binary = ready_matches(parameters); }
    // The window starts another load, or its web process went away.
    void page_changed() { m_binary = false; }
    bool binary() const { return m_binary; }

  private:
    bool m_binary = false;
};

// True when a page's address is one of the program's own pages, the only
// pages that may receive media.
bool own_page(std::string_view uri);

} // namespace shell::media_message
