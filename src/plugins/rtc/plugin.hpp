#pragma once

// The peer-connection plug-in ("plugin:rtc|..."): WebRTC peer connections
// run by the native media stack for a page whose web engine has none.
// The page's adapter drives them through commands and hears back through the
// event "rtc://event" sent to window main.

#include "shell/app.hpp"

#include <memory>

namespace rtc {

// Commands (every one answered once; `pc` names a peer connection, `channel`
// a data channel of it, `transceiver` a transceiver of it):
//   create {iceServers, loopbackOnly, bundlePolicy} gives the new `pc`;
//   close {pc};
//   add_transceiver {pc, kind: "audio"|"video", direction} gives its id;
//   create_data_channel {pc, label, ordered, maxRetransmits} gives
//       {channel, label, ordered, maxRetransmits, readyState};
//   create_offer {pc} and create_answer {pc} give {type, sdp};
//   set_local_description / set_remote_description {pc, type, sdp};
//   add_ice_candidate {pc, candidate: text or null, sdpMLineIndex};
//   channel_send {pc, channel, data: base64, binary};
//   channel_close {pc, channel};
//   send_audio {pc, transceiver, data: base64 A-law bytes, 8 kHz mono};
//   forward_video {pc, transceiver, to, toTransceiver} sends the video that
//       arrives on one transceiver on through another peer connection's
//       sending video transceiver, as received (no decoding);
//   set_send_parameters {pc, transceiver, maxBitrate, maxFramerate,
//       scaleResolutionDownBy} limits the video a sending transceiver
//       forwards: what exceeds a limit is decoded and encoded again within
//       them (see rtc/sending.hpp);
//   get_stats {pc} gives a list of statistics reports;
//   set_codec_preferences {pc, transceiver, codecs: RTCRtpCodec list} limits
//       and orders what the transceiver offers (an empty list restores all);
//   get_capabilities {kind} gives the RTCRtpCodec list this machine takes.
// Arguments are checked first (rtc/args.hpp): a missing or ill-typed one
// fails the call with the argument failure text.
// Events, each with `pc` and `type`: "icecandidate" {candidate, sdpMLineIndex}
// (candidate null once gathering is complete), "state" {connectionState,
// iceConnectionState, signalingState, iceGatheringState}, "track"
// {transceiver, kind}, "datachannel" {channel, label, ordered,
// maxRetransmits, readyState}, "channel-open", "channel-message" {data,
// binary}, "channel-close" (each with `channel`).
// Received media goes to the same window as bytes (app::send_media_to): each
// H.264 access unit in byte-stream form with its key flag and timestamp in
// µs, and each packet of A-law audio, in order with the events. A page
// without the program's web-process extension gets them as events instead:
// "video" {transceiver, data: base64, key, timestamp} and "audio"
// {transceiver, data: base64}.
class rtc_plugin : public shell::plugin {
  public:
    rtc_plugin();
    ~rtc_plugin() override;

    std::string name() const override { return "rtc"; }
    // Initialises the media stack. Main thread only.
    std::optional<int> init(shell::app& a) override;
    std::map<std::string, shell::plugin_command> commands() override;
    // Closes every peer connection once the page they report to has gone:
    // nothing could use them any more. Main thread only.
    void page_gone(shell::app& a, const std::string& window_label) override;
    // Closes every peer connection. Main thread only.
    void shutdown(shell::app& a) override;

    struct impl;

  private:
    std::shared_ptr<impl> m_impl;
};

} // namespace rtc
