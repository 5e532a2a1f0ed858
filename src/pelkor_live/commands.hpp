#pragma once

// The bodies of the live commands, apart from the shell: each takes the live
// server's origin and a way to read the configuration, and gives its value
// or its failure text. They block for the network and run on the async
// runtime; `configured` only reads a small file.

#include "pelkor_live/config.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace pelkor_live {

// User name of the basic authentication; the password is the token.
inline constexpr std::string_view auth_user = "pelkor-quorvane";
// Answer bodies are read up to this many bytes and no further. No text of
// more than 65536 UTF-8 bytes can come from fewer raw bytes than 2 x 65536,
// so a body cut at this bound is always a refused answer, however encoded.
inline constexpr std::size_t max_answer_read = 4 * 65536 + 1;
// The telemetry request's own time limit.
inline constexpr std::chrono::milliseconds telemetry_time_limit{2'000};

struct endpoint {
    // The live server's origin, without a trailing "/".
    std::string origin;
    std::function<config_result()> config;
};

// A command's result: its JSON value, or its failure text.
using outcome = std::variant<nlohmann::json, std::string>;

// The publication answer {sdp, resource, sourceId}, keys in that order.
struct Answer {
    std::string sdp;
    std::string resource;
    std::string source_id;
};
nlohmann::json to_json(const Answer& a);

bool configured(const endpoint& ep);
outcome publish(const endpoint& ep, const std::string& device, const std::string& sdp);
outcome close(const endpoint& ep, const std::string& resource);
// `sample` is the command's argument as read by `read_sample`.
outcome telemetry(const endpoint& ep, const struct Telemetry& sample);

} // namespace pelkor_live
