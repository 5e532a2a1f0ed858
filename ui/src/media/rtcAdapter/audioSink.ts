import { decodeAlaw } from "./alaw";
import type { AudioSink } from "./types";

const PCMA_RATE = 8000;
// Packets are scheduled this far ahead of the audio clock, enough to ride
// out the event loop's pauses without a gap while staying far below the
// video's latency.
const LEAD_SECONDS = 0.06;

/**
 * Plays received A-law through Web Audio into a stream destination, so the
 * robot's audio is a real track that the page's video element plays, mutes
 * and unmutes like any received track.
 */
export function createAudioSink(): AudioSink {
  const context = new AudioContext();
  const destination = context.createMediaStreamDestination();
  const track = destination.stream.getAudioTracks()[0];
  if (track === undefined) throw new Error("PCMA/8000/mono is unavailable");
  let next = 0;
  return {
    track,
    push(alaw) {
      if (context.state === "closed" || alaw.length === 0) return;
      const samples = decodeAlaw(alaw);
      const buffer = context.createBuffer(1, samples.length, PCMA_RATE);
      buffer.copyToChannel(samples, 0);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(destination);
      const now = context.currentTime;
      if (next < now) next = now + LEAD_SECONDS;
      source.start(next);
      next += buffer.duration;
    },
    stop() {
      track.stop();
      void context.close().catch(() => undefined);
    },
  };
}
