import type { VideoSink } from "./types";

// The robot's video is constrained baseline; the decoder reads the level from
// the stream's own parameter sets, so one codec string serves every profile.
const H264_CODEC = "avc1.42e01f";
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
  decoder.configure({ codec: H264_CODEC, optimizeForLatency: true });

  return {
    track,
    push(accessUnit, key, timestampUs) {
      if (decoder.state === "closed") return;
      if (waitingForKey) {
        if (!key) return;
        if (decoder.state !== "configured")
          decoder.configure({ codec: H264_CODEC, optimizeForLatency: true });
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
