import { decodeAlaw } from "./alaw";
import { registerAudioOutput } from "./audioOutput";
import type { AudioSink } from "./types";

const PCMA_RATE = 8000;
// Packets are scheduled this far ahead of the audio clock, enough to ride
// out the event loop's pauses without a gap while staying far below the
// video's latency.
const LEAD_SECONDS = 0.06;
// At most this much is queued ahead of the audio clock. A clock that runs
// behind the robot's (an audio thread starved on a busy machine) drops
// packets instead: otherwise the robot is heard ever later, by seconds, and
// every queued packet is one more source the audio thread must render.
const MAX_AHEAD_SECONDS = 0.3;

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
      // A clock that does not run (not started yet, or no sound device)
      // plays nothing: a packet scheduled on it would only wait there.
      if (context.state !== "running" || alaw.length === 0) return;
      const now = context.currentTime;
      if (next < now) next = now + LEAD_SECONDS;
      else if (next - now > MAX_AHEAD_SECONDS) return;
      const samples = decodeAlaw(alaw);
      const buffer = context.createBuffer(1, samples.length, PCMA_RATE);
      buffer.copyToChannel(samples, 0);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(destination);
      source.connect(speaker);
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
