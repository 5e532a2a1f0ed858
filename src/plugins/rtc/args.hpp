#pragma once

// The arguments of every `plugin:rtc|...` command, read and checked before
// the command touches the media stack. The arguments come from the page,
// and some (the ICE servers) from the robot hub through it: a missing or
// ill-typed value fails that one call with the argument failure text, never
// an exception through the main loop. Each argument is read from the key of
// its own name; unknown keys are ignored; an optional argument may be absent
// or null.

#include "plugins/rtc/wire.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rtc::args {

// An argument failure: "invalid args `<key>` for command `<command>`: " and
// the reason.
struct failure {
    std::string text;
};

template <class T> using parsed = std::variant<T, failure>;

struct create_args {
    wire::ice_servers servers;
    bool loopback_only = false;
    // The page's bundle policy as the native enumeration value (balanced 1,
    // max-compat 2, max-bundle 3); max-compat when the page names none,
    // which gives every section its own port for peers that ignore bundling.
    int bundle_policy = 2;
};

// Commands that name only a peer connection (close, create_offer,
// create_answer, get_stats).
struct peer_args {
    std::uint64_t pc = 0;
};

struct transceiver_args {
    std::uint64_t pc = 0;
    std::string kind;  // "audio" or "video"
    int direction = 4; // the native enumeration value (wire::direction_value)
};

struct data_channel_args {
    std::uint64_t pc = 0;
    std::string label;
    bool ordered = true;
    int max_retransmits = -1; // -1: no limit
};

struct description_args {
    std::uint64_t pc = 0;
    int type = 0; // offer, pranswer or answer (wire::sdp_type_value)
    std::string sdp;
};

struct candidate_args {
    std::uint64_t pc = 0;
    // The candidate's text as given; empty for the end of the candidates.
    std::string candidate;
    unsigned mline = 0;
};

struct channel_args {
    std::uint64_t pc = 0;
    std::uint64_t channel = 0;
};

struct channel_send_args {
    std::uint64_t pc = 0;
    std::uint64_t channel = 0;
    std::string data; // decoded bytes
    bool binary = true;
};

struct send_audio_args {
    std::uint64_t pc = 0;
    std::uint64_t transceiver = 0;
    std::string data; // decoded A-law bytes
    // Sent again, once each of its own durations, until the next packet:
    // a run of silence is handed over once. Such a packet lasts from 10 ms
    // to a second (80 to 8,000 bytes at 8 kHz).
    bool repeat = false;
};

// The bytes of a packet that `send_audio` may repeat: 10 ms to a second of
// A-law at 8 kHz.
inline constexpr std::size_t min_repeated_audio = 80;
inline constexpr std::size_t max_repeated_audio = 8000;

struct codec_preferences_args {
    std::uint64_t pc = 0;
    std::uint64_t transceiver = 0;
    nlohmann::json codecs; // a list; its entries are read against what the window takes
};

// The first encoding's limits of a sending video transceiver; absent ones
// do not limit.
struct send_parameters_args {
    std::uint64_t pc = 0;
    std::uint64_t transceiver = 0;
    std::optional<std::uint64_t> max_bitrate;
    std::optional<double> max_framerate;
    double scale = 1.0;
};

struct capabilities_args {
    std::string kind;
};

struct forward_video_args {
    std::uint64_t pc = 0;
    std::uint64_t transceiver = 0;
    std::uint64_t to = 0;
    std::uint64_t to_transceiver = 0;
};

// A received video transceiver whose sender is asked for a key frame.
struct key_frame_args {
    std::uint64_t pc = 0;
    std::uint64_t transceiver = 0;
};

// Where the window shows a received video natively, or nothing (`box`
// absent).
struct show_video_args {
    std::uint64_t pc = 0;
    std::uint64_t transceiver = 0;
    // x, y, width and height in the page's pixels; finite, sizes not
    // negative.
    std::optional<std::array<double, 4>> box;
    // The page's background as 0xRRGGBB.
    std::uint32_t backdrop = 0;
};

parsed<create_args> read_create(const nlohmann::json& args);
parsed<peer_args> read_peer(const nlohmann::json& args, const char* command);
parsed<transceiver_args> read_add_transceiver(const nlohmann::json& args);
parsed<data_channel_args> read_create_data_channel(const nlohmann::json& args);
// `command` is set_local_description or set_remote_description.
parsed<description_args> read_description(const nlohmann::json& args, const char* command);
parsed<candidate_args> read_add_ice_candidate(const nlohmann::json& args);
// `command` is channel_close (or another command naming one channel).
parsed<channel_args> read_channel(const nlohmann::json& args, const char* command);
parsed<channel_send_args> read_channel_send(const nlohmann::json& args);
parsed<send_audio_args> read_send_audio(const nlohmann::json& args);
parsed<forward_video_args> read_forward_video(const nlohmann::json& args);
parsed<show_video_args> read_show_video(const nlohmann::json& args);
parsed<send_parameters_args> read_set_send_parameters(const nlohmann::json& args);
parsed<key_frame_args> read_request_key_frame(const nlohmann::json& args);
parsed<codec_preferences_args> read_set_codec_preferences(const nlohmann::json& args);
parsed<capabilities_args> read_get_capabilities(const nlohmann::json& args);

// "invalid args `<key>` for command `<command>`: <message>"
std::string failure_text(std::string_view command, std::string_view key, std::string_view message);

} // namespace rtc::args
