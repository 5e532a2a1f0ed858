/*
 * Builds the event payload for one media unit, base64-encoding its bytes; only video units get key
 * and timestamp fields.
 */
#include "shell/media_event.hpp"

#include "shell/base64.hpp"

#include <string_view>

namespace shell {

nlohmann::json media_event(const media_unit& unit) {
    // A char view over the same bytes, so the encoder reads them without a copy.
    std::string_view bytes(reinterpret_cast<const char*>(unit.bytes.data()), unit.bytes.size());
    nlohmann::json payload = {{"pc", unit.pc},
                              {"type", unit.video ? "video" : "audio"},
                              {"transceiver", unit.transceiver},
                              {"data", base64_encode(bytes)}};
    if (unit.video) {
        payload["key"] = unit.key;
        payload["timestamp"] = unit.timestamp_us;
    }
    return payload;
}

} // namespace shell
