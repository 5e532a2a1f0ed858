#pragma once

#include "shell/media_unit.hpp"

#include <nlohmann/json.hpp>

namespace shell {

// A received media unit as the payload of an event, for a page whose
// web-process extension is not there to take it as bytes: {pc, type
// ("video" or "audio"), transceiver, data (base64)}, and for video also key
// and timestamp (µs). Any thread.
nlohmann::json media_event(const media_unit& unit);

} // namespace shell
