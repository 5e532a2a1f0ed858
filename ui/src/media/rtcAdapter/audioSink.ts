import { decodeAlaw } from "./alaw";
import { registerAudioOutput } from "./audioOutput";
import type { AudioSink } from "./types";

const PCMA_RATE = 8000;
// Packets are scheduled this far ahead of the audio clock, enough to ride
// out the event loop's pauses without a gap while staying far below the
// video's latency.
const LEAD_SECONDS = 0.06;

/**
 * Plays received A-law through Web Audio, at the robot's own rate, into a
 * stream destination, so the robot's audio is a real track of the page's
 * streams, and out loud as the elements that play that track ask
 * (`audioOutput`).
 */
export function createAudioSink(): AudioSink {
  const context = new AudioContext({ sampleRate: PCMA_RATE });
  const destination = context.createMediaStreamDestination();
  const track = destination.stream.getAudioTracks()[0];
  if (track === undefined) throw new Error("PCMA/8000/mono is unavailable");
  const speaker = context.createGain();
  speaker.connect(context.destination);
  const forget = registerAudioOutput(track, (level) => {
    speaker.gain.value = level;
    if (level > 0 && context.state === "suspended") void context.resume().catch(() => undefined);
  });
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
      source.connect(speaker);
      const now = context.currentTime;
      if (next < now) next = now + LEAD_SECONDS;
      source.start(next);
      next += buffer.duration;
    },
    stop() {
      forget();
      track.stop();
      void context.close().catch(() => undefined);
    },
  };
}
