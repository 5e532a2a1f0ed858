import { inShell, listenRtc, rtcCommand } from "../../bridge";
import { sendTrackAsAlaw } from "./audioSource";
import { hearAudio } from "./audioOutput";
import { createAudioSink } from "./audioSink";
import { createPeerConnectionClass, createReceiverCapabilities } from "./peerConnection";
import { reloadStreamsOnTrackChange } from "./streamReload";
import { createVideoSink } from "./videoSink";
import type { NativeRtc, ReceivedOn } from "./types";
import { showSurfaces, watchFrameReaders, type NativePicture } from "./videoSurface";

/** The window's own picture of the video received on `from`. */
export function nativePicture(native: Pick<NativeRtc, "command">, from: ReceivedOn): NativePicture {
  const ids = () => Promise.all([from.pc, from.transceiver]);
  return {
    async show(box, backdrop) {
      try {
        const [pc, transceiver] = await ids();
        await native.command("show_video", { pc, transceiver, box, backdrop });
        return true;
      } catch {
        return false;
      }
    },
    hide() {
      void ids()
        .then(([pc, transceiver]) => native.command("show_video", { pc, transceiver }))
        .catch(() => undefined);
    },
  };
}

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
    {
      // Received video is drawn by the window itself, under the page.
      video: (from) =>
        createVideoSink(nativePicture(native, from), () => {
          void Promise.all([from.pc, from.transceiver])
            .then(([pc, transceiver]) => native.command("request_key_frame", { pc, transceiver }))
            .catch(() => undefined);
        }),
      audio: createAudioSink,
    },
    sendTrackAsAlaw,
  );
  // Received tracks reach the page's elements through streams it assigned
  // before they arrived, which this engine would otherwise not show; received
  // video is seen in the element's place (drawn by the window, or else on the
  // decoder's own canvas), and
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
