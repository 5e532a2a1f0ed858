#pragma once

// The media chains of a peer: what turns received RTP into the access units
// and samples the page gets, and what packetises the media the page (or a
// forwarded peer) sends.

#include "plugins/rtc/peer.hpp"

namespace rtc {

// Packets that arrive out of order wait at most this long for the missing
// ones. The sinks do not synchronise to the clock, so in-order media passes
// straight through; a larger value only helps on lossy routes, at the
// price of a frozen picture while it waits.
constexpr unsigned jitter_latency_ms = 50;

// The payload types our offers use: PCMA has its static number; H.264 gets a
// dynamic one.
constexpr int pcma_payload = 8;
constexpr int h264_payload = 102;

inline const char* const h264_caps =
    "application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,"
    "packetization-mode=(string)1,profile-level-id=(string)42e01f,"
    "level-asymmetry-allowed=(string)1";
inline const char* const pcma_caps =
    "application/x-rtp,media=audio,encoding-name=PCMA,payload=8,clock-rate=8000";

// webrtcbin's "pad-added": builds the receiving chain for a new stream and
// tells the page about its track.
void pad_added_cb(GstElement*, GstPad* pad, gpointer data);

// A sending chain: the page's (or a forwarded peer's) media is pushed into
// an appsrc, packetised and handed to webrtcbin's sink pad. Gives the new
// transceiver and its appsrc (one reference), or null with the reason.
GstWebRTCRTPTransceiver* sending_chain(peer& p, const std::string& kind, GstElement*& source,
                                       std::string& error);

} // namespace rtc
