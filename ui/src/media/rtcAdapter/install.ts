import { inShell, listenRtc, rtcCommand } from "../../bridge";
import { sendTrackAsAlaw } from "./audioSource";
import { hearAudio } from "./audioOutput";
import { createAudioSink } from "./audioSink";
import { createPeerConnectionClass, createReceiverCapabilities } from "./peerConnection";
import { reloadStreamsOnTrackChange } from "./streamReload";
import { createVideoSink } from "./videoSink";
import { showSurfaces, watchFrameReaders } from "./videoSurface";

/**
 * Puts the shell's native peer connections in place of the engine's missing
 * `RTCPeerConnection` (and `RTCRtpReceiver.getCapabilities`), so the media
 * code runs unchanged. Does nothing outside the shell or where the engine
 * has its own. Returns whether it installed the stand-in.
 */
export function installRtcAdapter(target: typeof globalThis = globalThis): boolean {
  if (!inShell() || typeof target.RTCPeerConnection === "function") return false;
  const native = { command: rtcCommand, listen: listenRtc };
  const ShellPeerConnection = createPeerConnectionClass(
    native,
    { video: createVideoSink, audio: createAudioSink },
    sendTrackAsAlaw,
  );
  // Received tracks reach the page's elements through streams it assigned
  // before they arrived, which this engine would otherwise not show; received
  // video is seen on the decoder's own canvas in the element's place, and
  // received audio is heard as loud as the elements playing it ask.
  reloadStreamsOnTrackChange(target, (element, stream) => {
    showSurfaces(element, stream);
    hearAudio(element, stream);
  });
  // The track of received video carries a picture for the element only when
  // one is wanted; a reader waiting for the element's frames wants them.
  watchFrameReaders(target);
  Object.assign(target, {
    RTCPeerConnection: ShellPeerConnection,
    RTCRtpReceiver: { getCapabilities: createReceiverCapabilities(native) },
  });
  return true;
}
