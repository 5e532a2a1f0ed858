/*
 * Builds the list of codecs a peer connection offers and turns it into RTP caps, getCapabilities
 * entries, or the subset a page's codec preferences pick. supported gives audio PCMA on payload 8,
 * and video one H.264 entry for each decodable profile. Payload numbers come from each profile's
 * place in h264_profiles, so they stay the same whichever profiles are missing. preferred walks
 * the page's entries in order against the available list. Its output therefore follows the page's
 * order and never holds the same payload twice.
 */
#include "plugins/rtc/codecs.hpp"

#include "shell/page_number.hpp"

#include <algorithm>
#include <cctype>

namespace rtc::codecs {
namespace {

using nlohmann::json;

// PCMA has its static payload number; the H.264 profiles take dynamic ones.
constexpr int pcma_payload = 8;
constexpr int first_h264_payload = 102;

// The cast to unsigned char keeps std::tolower's argument in range for bytes above 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The value of `key` in an fmtp line ("a=1;key=value;..."), lower case.
std::string fmtp_value(const std::string& line, const std::string& key) {
    std::size_t at = 0;
    // Walks the ';'-separated parts; the first part whose name matches wins. Only the part is
    // lowered, so `key` must already be lower case. With key "profile-level-id",
    // "packetization-mode=1; Profile-Level-Id=42E01F" yields "42e01f".
    while (at <= line.size()) {
        std::size_t end = line.find(';', at);
        std::string part = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A part made only of spaces becomes empty, since npos erases to the end.
        part.erase(0, part.find_first_not_of(' '));
        if (part.size() > key.size() && lower(part.substr(0, key.size() + 1)) == key + "=") {
            return lower(part.substr(key.size() + 1));
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return "";
}

std::string fmtp_line(const codec& c) {
    return "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=" + c.profile_level_id;
}

} // namespace

// The table's order is both the order of preference and the order of payload numbers.
const std::vector<h264_profile>& h264_profiles() {
    static const std::vector<h264_profile> profiles = {
        {"42e01f", "constrained-baseline"},
        {"4d001f", "main"},
        {"64001f", "high"},
        {"640c1f", "constrained-high"},
    };
    return profiles;
}

std::vector<codec> supported(const std::string& kind, const std::vector<std::string>& decodable) {
    std::vector<codec> out;
    if (kind == "audio") {
        out.push_back({"audio", "PCMA", pcma_payload, 8000, ""});
    } else if (kind == "video") {
        // Constrained baseline gets 102, main 104, high 106 and constrained high 108. If only
        // "high" decodes, the list holds one entry on 106.
        int payload = first_h264_payload;
        for (const auto& p : h264_profiles()) {
            bool can =
                std::find(decodable.begin(), decodable.end(), p.stack_name) != decodable.end();
            if (can) {
                out.push_back({"video", "H264", payload, 90000, p.profile_level_id});
            }
            // Each profile keeps its payload number whether or not it is
            // offered, so a number always means the same profile.
            payload += 2;
        }
    }
    return out;
}

std::string rtp_caps(const std::vector<codec>& list) {
    std::string out;
    for (const auto& c : list) {
        // The separator goes only between entries; an empty list gives an empty string.
        if (!out.empty()) {
            out += ";";
        }
        out += "application/x-rtp,media=" + c.kind + ",encoding-name=" + c.encoding +
               ",payload=" + std::to_string(c.payload) +
               ",clock-rate=" + std::to_string(c.clock_rate);
        if (c.encoding == "H264") {
            out += ",packetization-mode=(string)1,profile-level-id=(string)" + c.profile_level_id +
                   ",level-asymmetry-allowed=(string)1";
        }
    }
    return out;
}

json capabilities(const std::vector<codec>& list) {
    json out = json::array();
    for (const auto& c : list) {
        json entry = {{"mimeType", c.kind + "/" + c.encoding}, {"clockRate", c.clock_rate}};
        if (c.encoding == "H264") {
            entry["sdpFmtpLine"] = fmtp_line(c);
        } else {
            entry["channels"] = 1;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::string preferred(const json& preferences, const std::vector<codec>& available,
                      std::vector<codec>& out) {
    // Cleared first, so an error on the first entry leaves `out` empty.
    out.clear();
    if (!preferences.is_array()) {
        return "a list of codecs";
    }
    for (const auto& p : preferences) {
        if (!p.is_object() || !p.contains("mimeType") || !p["mimeType"].is_string()) {
            return "codecs with a mimeType";
        }
        std::string mime = lower(p["mimeType"].get<std::string>());
        // A page's number is held to a range before it converts: 2^32 + 8000
        // must not read as 8000.
        auto number = [&](const char* key, std::int64_t fallback) -> std::int64_t {
            auto it = p.find(key);
            // A missing or non-integer value takes the fallback. A PCMA entry without an integer
            // clockRate therefore never matches, while a missing channel count counts as 1.
            if (it == p.end() || !it->is_number_integer()) {
                return fallback;
            }
            return shell::clamped_integer(*it, -1, 1'000'000).value_or(fallback);
        };
        auto fmtp = p.find("sdpFmtpLine");
        std::string line = fmtp != p.end() && fmtp->is_string() ? fmtp->get<std::string>() : "";
        for (const auto& c : available) {
            bool same = false;
            if (c.encoding == "H264" && mime == "video/h264") {
                std::string id = fmtp_value(line, "profile-level-id");
                std::string mode = fmtp_value(line, "packetization-mode");
                // Only the first four hex digits must match. "42e034" picks constrained baseline
                // at another level, but "42001f" matches nothing. A missing packetization-mode
                // reads "" and fails.
                same = id.size() == 6 && id.substr(0, 4) == c.profile_level_id.substr(0, 4) &&
                       mode == "1";
            } else if (c.encoding == "PCMA" && mime == "audio/pcma") {
                same = number("clockRate", 0) == 8000 && number("channels", 1) == 1;
            }
            // Entries repeated by the page add nothing after the first.
            bool known = std::any_of(out.begin(), out.end(),
                                     [&](const codec& o) { return o.payload == c.payload; });
            if (same && !known) {
                out.push_back(c);
            }
        }
    }
    // An empty reason means the preferences were read.
    return "";
}

} // namespace rtc::codecs
