#pragma once

// The data channels of a peer: adopting one (made by the page or announced
// by the remote side), its events to the page and its release.

#include "plugins/rtc/peer.hpp"

namespace rtc {

// The page's description of a channel: {channel, label, ordered,
// maxRetransmits, readyState}.
json channel_json(std::uint64_t cid, GstWebRTCDataChannel* dc);

// Takes a reference to the channel and watches it. Called with the mutex held.
std::shared_ptr<channel> adopt_channel(const std::shared_ptr<peer>& p, GstWebRTCDataChannel* dc);

// Stops watching the channel and drops its reference.
void release_channel(channel& c);

// webrtcbin's "on-data-channel": a channel the remote side opened.
void data_channel_cb(GstElement*, GstWebRTCDataChannel* dc, gpointer data);

} // namespace rtc
