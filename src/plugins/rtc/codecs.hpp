#pragma once

// The codecs the window's peer connections take and offer: H.264 in the
// profiles the machine can decode (constrained baseline, main, high and
// constrained high, packetisation mode 1) and PCMA at 8 kHz, mono. How they
// read as RTP caps for the native stack, as `RTCRtpCodec` entries for the
// page's `getCapabilities`, and which of them a page's codec preferences
// keep.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace rtc::codecs {

struct codec {
    std::string kind;     // "audio" or "video"
    std::string encoding; // "H264" or "PCMA"
    int payload = 0;
    int clock_rate = 0;
    // H.264 only: the profile-level-id (six hexadecimal digits).
    std::string profile_level_id;
};

// H.264 profiles by their profile-level-id's first four digits (profile_idc
// and constraint flags), as the page's decoder and the media stack name them.
struct h264_profile {
    const char* profile_level_id;
    const char* stack_name; // the `profile` caps field a decoder may restrict
};
const std::vector<h264_profile>& h264_profiles();

// Every codec of `kind` the window can take, in the order it prefers them,
// given which H.264 profiles can be decoded here (by stack name).
std::vector<codec> supported(const std::string& kind, const std::vector<std::string>& decodable);

// RTP caps for the native stack: one structure per codec, ';'-separated.
std::string rtp_caps(const std::vector<codec>& list);

// The page's `RTCRtpCodec` entries for `list`.
nlohmann::json capabilities(const std::vector<codec>& list);

// The codecs of `available` the page's preferences name, in the page's
// order: H.264 matches on profile and constraints (the level may differ,
// level asymmetry is allowed), PCMA on clock rate 8000 and one channel.
// Entries of other codecs are passed over. Returns the reason when
// `preferences` is not a list of codec descriptions.
std::string preferred(const nlohmann::json& preferences, const std::vector<codec>& available,
                      std::vector<codec>& out);

} // namespace rtc::codecs
