#pragma once

// The pure half of the peer-connection plug-in: how the page's values
// (ICE servers, candidate lines, binary payloads) become what the native
// WebRTC stack takes, and how its states read for the page. No GStreamer
// types, so unit tests link it without a media stack.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtc::wire {

// The ICE servers of one peer connection in the form the native agent takes:
// at most one STUN server ("stun://host:port") and any number of TURN
// servers ("turn://user:password@host:port" or "turns://..." with the
// transport query kept).
struct ice_servers {
    std::optional<std::string> stun;
    std::vector<std::string> turn;
};

// Reads the page's list of ICE server descriptions ({urls: text or list of
// texts, username, credential}). Addresses of other schemes, and TURN
// addresses without credentials, are left out: the agent could not use them.
// Returns the reason when the value is not such a list at all.
std::optional<std::string> read_ice_servers(const nlohmann::json& value, ice_servers& out);

// A candidate line as the page hands it over ("candidate:..." or
// "a=candidate:..."), trimmed and without the attribute prefix, or nothing
// when it is not a candidate line. Line breaks inside are refused: the text
// goes into the agent's SDP parser.
std::optional<std::string> candidate_line(std::string_view text);

// The names the page uses for the connection, ICE connection, signalling and
// gathering states, by the native stack's enumeration value; "closed" (or
// "new" for gathering) for a value out of range.
std::string_view connection_state_name(int value);
std::string_view ice_connection_state_name(int value);
std::string_view signaling_state_name(int value);
std::string_view gathering_state_name(int value);

// Session description types: the page's name to the native enumeration
// value (offer 1, pranswer 2, answer 3, rollback 4) and back.
// An offer made under max-bundle as peers take it: the native stack marks
// every section after the first "a=bundle-only" with port 0, as JSEP allows,
// but peers that read port 0 as a section that carries nothing (the robot's
// media stack among them) then never take the page's audio for the speaker.
// Such a section gets port 9 and loses the attribute, as browsers offer it;
// the BUNDLE group still puts it on the one transport. A section rejected
// with port 0 and no such attribute stays as it is.
std::string offer_without_bundle_only(std::string_view sdp);

std::optional<int> sdp_type_value(std::string_view name);
std::string_view sdp_type_name(int value);

// Transceiver directions: the page's name to the native enumeration value
// (inactive 1, sendonly 2, recvonly 3, sendrecv 4).
std::optional<int> direction_value(std::string_view name);

} // namespace rtc::wire
