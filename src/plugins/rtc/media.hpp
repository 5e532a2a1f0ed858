#pragma once

// The media chains of a peer: what turns received RTP into the access units
// and samples the page gets, and what packetises the media the page (or a
// forwarded peer) sends.

#include "plugins/rtc/codecs.hpp"
#include "plugins/rtc/peer.hpp"

namespace rtc {

// Packets that arrive out of order wait at most this long for the missing
// ones. The sinks do not synchronise to the clock, so in-order media passes
// straight through; a larger value only helps on lossy routes, at the
// price of a frozen picture while it waits.
constexpr unsigned jitter_latency_ms = 50;

// The codecs of `kind` this machine's media stack can take: PCMA when its
// payloader and depayloader are installed; each H.264 profile when the
// payloader, depayloader and parser are and some video decoder takes that
// profile (the page's decoder runs on the same stack). Main thread only.
std::vector<codecs::codec> available_codecs(const std::string& kind);

// webrtcbin's "pad-added": builds the receiving chain for a new stream and
// tells the page about its track.
void pad_added_cb(GstElement*, GstPad* pad, gpointer data);

// A sending chain: the page's (or a forwarded peer's) media is pushed into
// an appsrc, packetised and handed to webrtcbin's sink pad. Gives the new
// transceiver and its appsrc (one reference), or null with the reason.
// Video gets a second way in beside it through the encoder (`encode`), where
// the media stack has one.
struct encode_parts {
    GstElement* source = nullptr; // one reference
    GstElement* size = nullptr;
    GstElement* encoder = nullptr;
};
GstWebRTCRTPTransceiver* sending_chain(peer& p, const std::string& kind, GstElement*& source,
                                       encode_parts& encode, std::string& error);

} // namespace rtc
