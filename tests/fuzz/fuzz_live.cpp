// The live programme's checks over what the page and the live server send:
// the offer rules, identifiers, the resource location, the answer's
// decoding (the input's first line is the Content-Type, the rest the body)
// and the telemetry sample read from JSON and rebuilt.

#include "pelkor_live/checks.hpp"
#include "pelkor_live/telemetry.hpp"
#include "shell/bounded_json.hpp"
#include "shell/command.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)pelkor_live::video_offer(input);
    (void)pelkor_live::resource_id(input);
    auto resource = pelkor_live::resource_of_location(input);
    // A location is accepted only as the endpoint's prefix and an identifier.
    if (resource && (resource->size() != 36 || input.size() != 54)) {
        __builtin_trap();
    }
    auto line = input.find('\n');
    std::string_view type = input.substr(0, line);
    std::string_view body = line == std::string_view::npos ? "" : input.substr(line + 1);
    std::string text = pelkor_live::decode_body(body, type);
    // The decoded answer is always valid UTF-8, so it can go to the page
    // (writing JSON throws on anything else).
    (void)nlohmann::json(text).dump();
    (void)pelkor_live::answer_text(text);

    // The page's arguments reach the live commands through the command
    // bridge's reader, with its limits.
    auto read = shell::read_json(input, {shell::max_call_bytes, shell::max_json_depth, false});
    if (auto* parsed = std::get_if<nlohmann::json>(&read)) {
        const nlohmann::json& args = *parsed;
        auto sample = pelkor_live::read_sample(args, "pelkor_live_telemetry");
        if (auto* t = std::get_if<pelkor_live::Telemetry>(&sample)) {
            if (pelkor_live::telemetry_in_range(*t)) {
                // The rebuilt body is JSON of exactly the seven fields.
                auto rebuilt = nlohmann::json::parse(pelkor_live::telemetry_body(*t));
                if (rebuilt.size() != 7) {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
