import type { MediaPlatform } from "./types";

// The robot's speaker takes A-law at 8 kHz (PCMA), so the outgoing audio's
// context runs at that rate: a faster one would render six times the
// samples only to have them resampled to 8 kHz on the way out. Sound files
// are resampled once, when they are decoded.
const OUTGOING_AUDIO_RATE = 8000;

/**
 * The page's own media objects. Some engines (WebKitGTK builds among them)
 * have no `RTCPeerConnection` at all, even with WebRTC switched on in their
 * settings; the platform then says so with a null factory, so the session can
 * fail at once instead of asking the robot for a stream it cannot receive.
 */
export function pagePlatform(): MediaPlatform {
  const hasPeerConnection = typeof globalThis.RTCPeerConnection === "function";
  return {
    createPeerConnection: hasPeerConnection
      ? (configuration) => new RTCPeerConnection(configuration)
      : null,
    receiverCapabilities: (kind) =>
      typeof globalThis.RTCRtpReceiver?.getCapabilities === "function"
        ? RTCRtpReceiver.getCapabilities(kind)
        : null,
    createMediaStream: () => new MediaStream(),
    createAudioContext: () => new AudioContext({ sampleRate: OUTGOING_AUDIO_RATE }),
    fetch: (url) => fetch(url),
  };
}
