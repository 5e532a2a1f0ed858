#pragma once

// The failure texts the live commands answer with, word for word: the page
// matches on them and an operator reads them, so they never carry the
// underlying error (which could hold the request's credentials).

#include <string_view>

namespace pelkor_live {

inline constexpr std::string_view configuration_unavailable = "Live configuration unavailable";
inline constexpr std::string_view invalid_configuration = "Invalid Live configuration";
inline constexpr std::string_view connection_unavailable = "Live connection unavailable";
inline constexpr std::string_view invalid_offer = "Invalid Live video offer";
inline constexpr std::string_view publisher_unavailable = "Live publisher unavailable";
inline constexpr std::string_view invalid_session = "Invalid Live session";
inline constexpr std::string_view invalid_source = "Invalid Live source";
inline constexpr std::string_view invalid_answer = "Invalid Live answer";
inline constexpr std::string_view answer_unavailable = "Live answer unavailable";
inline constexpr std::string_view invalid_telemetry = "Invalid Live telemetry";
inline constexpr std::string_view telemetry_unavailable = "Live telemetry unavailable";

} // namespace pelkor_live
