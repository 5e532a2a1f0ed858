import type { VideoSink } from "./types";

// Until a key frame names its profile, the decoder is set up for
// constrained baseline.
const H264_CODEC = "avc1.42e01f";

/**
 * The codec string ("avc1." and the profile, constraint and level bytes) of
 * the sequence parameter set an access unit in byte-stream form carries, or
 * null without one. A robot may send main or high profile.
 */
export function codecOfAccessUnit(unit: Uint8Array): string | null {
  for (let i = 0; i + 6 < unit.length; i += 1) {
    if (unit[i] !== 0 || unit[i + 1] !== 0 || unit[i + 2] !== 1) continue;
    if (((unit[i + 3] ?? 0) & 0x1f) !== 7) continue;
    const hex = (at: number) => (unit[at] ?? 0).toString(16).padStart(2, "0");
    return `avc1.${hex(i + 4)}${hex(i + 5)}${hex(i + 6)}`;
  }
  return null;
}
// The canvas is only a conveyor from the decoder to a track; frames are drawn
// when they arrive, so the stream's rate follows the robot's.
const CAPTURE_FPS = 60;

/**
 * Decodes H.264 access units (byte-stream form, parameter sets in every key
 * frame) with WebCodecs and shows them through a canvas track, so the page's
 * video element plays them like any received track.
 */
export function createVideoSink(): VideoSink {
  const canvas = document.createElement("canvas");
  const context = canvas.getContext("2d");
  const track = canvas.captureStream(CAPTURE_FPS).getVideoTracks()[0];
  if (context === null || track === undefined) throw new Error("H.264 is unavailable");
  let waitingForKey = true;
  const decoder = new VideoDecoder({
    output: (frame) => {
      if (canvas.width !== frame.displayWidth || canvas.height !== frame.displayHeight) {
        canvas.width = frame.displayWidth;
        canvas.height = frame.displayHeight;
      }
      context.drawImage(frame, 0, 0);
      frame.close();
    },
    // A broken access unit makes the decoder unusable; the next key frame
    // starts a fresh one.
    error: () => {
      waitingForKey = true;
    },
  });
  let codec = H264_CODEC;
  decoder.configure({ codec, optimizeForLatency: true });

  return {
    track,
    push(accessUnit, key, timestampUs) {
      if (decoder.state === "closed") return;
      if (key) {
        // A key frame of another profile sets the decoder up anew.
        const named = codecOfAccessUnit(accessUnit);
        if (named !== null && named !== codec) {
          codec = named;
          if (decoder.state === "configured") decoder.reset();
          decoder.configure({ codec, optimizeForLatency: true });
          waitingForKey = false;
        }
      }
      if (waitingForKey) {
        if (!key) return;
        if (decoder.state !== "configured") decoder.configure({ codec, optimizeForLatency: true });
        waitingForKey = false;
      }
      decoder.decode(
        new EncodedVideoChunk({
          type: key ? "key" : "delta",
          timestamp: timestampUs,
          data: accessUnit,
        }),
      );
    },
    stop() {
      if (decoder.state !== "closed") decoder.close();
      track.stop();
    },
  };
}
