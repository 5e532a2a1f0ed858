import type { MediaPlatform } from "./types";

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
    createAudioContext: () => new AudioContext(),
    fetch: (url) => fetch(url),
  };
}
