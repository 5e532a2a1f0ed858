#pragma once

// The binary message that carries one media unit from the shell to the web
// process of a window, where the program's web-process extension hands it to
// the page as an ArrayBuffer. Shared by both ends, so the two read the same
// layout; needs GLib only.

#include "shell/media_unit.hpp"

#include <glib.h>
#include <optional>
#include <string_view>

namespace shell::media_message {

// The name of the message.
inline constexpr const char* name = "quorvane:media";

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

// True when a page's address is one of the program's own pages, the only
// pages that may receive media.
bool own_page(std::string_view uri);

} // namespace shell::media_message
