#pragma once

// The strict checks of what crosses to and from the live server: the
// identifier form, the page's offer, the headers and body of the server's
// answer. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace pelkor_live {

// The only robot whose video may be published (exact, case-sensitive).
inline constexpr std::string_view published_robot = "TSD-9651";
// The WHIP endpoint on the live server and the prefix of every resource.
inline constexpr std::string_view whip_path = "/live/pelkor/whip";
inline constexpr std::string_view resource_prefix = "/live/pelkor/whip/";
inline constexpr std::string_view telemetry_path = "/api/pelkor/telemetry";
// The largest accepted offer, answer text and declared answer length.
inline constexpr std::size_t max_sdp_bytes = 65536;

// 36 bytes: hexadecimal digits of either case with "-" at 8, 13, 18 and 23.
bool resource_id(std::string_view text);

// The offer rules: "v=0\r\n" first, exactly one m-line and that one a video
// line with a port other than 0, "a=sendonly" and no receiving direction.
bool video_offer(std::string_view sdp);

// A header value as received: visible ASCII (space to tilde) and tabs only.
bool visible_ascii(std::string_view value);

// The resource id of a `Location` value, or nothing when the value is not
// exactly the resource prefix followed by an identifier (so never an
// absolute URL).
std::optional<std::string> resource_of_location(std::string_view location);

// The answer body as text in UTF-8: the charset of `content_type` (UTF-8
// without one or for a label this reader does not know), overruled by a
// byte-order mark, which is removed; malformed sequences become U+FFFD.
std::string decode_body(std::string_view body, std::string_view content_type);

// The answer text rule: 3..65536 UTF-8 bytes beginning "v=0".
bool answer_text(std::string_view text);

} // namespace pelkor_live
