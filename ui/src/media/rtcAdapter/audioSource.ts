import { keepAudioRunning } from "../runningAudio";
import { encodeAlaw } from "./alaw";
import type { AudioSource } from "./types";

const PCMA_RATE = 8000;
// 20 ms packets, the usual PCMA packet time.
const PACKET_SAMPLES = 160;
const PROCESSOR_FRAMES = 1024;

/**
 * Takes a page track (the mixed sounds for the robot's speaker), resamples
 * it to 8 kHz mono, encodes it as A-law and hands it over in 20 ms packets.
 */
export const sendTrackAsAlaw: AudioSource = (track, send) => {
  const context = new AudioContext();
  // Made while the session sets up, the context would stay suspended, and
  // send nothing, until the operator acts on the page.
  const stopKeeping = keepAudioRunning(context);
  const input = context.createMediaStreamSource(new MediaStream([track]));
  // A script processor needs no separately loaded module, which the app's
  // content rules would have to allow; 1024 frames add about 20 ms.
  const processor = context.createScriptProcessor(PROCESSOR_FRAMES, 1, 1);
  const step = context.sampleRate / PCMA_RATE;
  let position = 0;
  let pending: number[] = [];
  processor.onaudioprocess = (event) => {
    const data = event.inputBuffer.getChannelData(0);
    for (; position < data.length; position += step) pending.push(data[Math.floor(position)] ?? 0);
    position -= data.length;
    while (pending.length >= PACKET_SAMPLES) {
      send(encodeAlaw(Float32Array.from(pending.slice(0, PACKET_SAMPLES))));
      pending = pending.slice(PACKET_SAMPLES);
    }
  };
  input.connect(processor);
  // The processor only runs while something pulls its output; a stream
  // destination that nobody plays does, without writing silence to the
  // desktop's sound server.
  const sink = context.createMediaStreamDestination();
  processor.connect(sink);
  return () => {
    stopKeeping();
    processor.onaudioprocess = null;
    input.disconnect();
    processor.disconnect();
    for (const t of sink.stream.getTracks()) t.stop();
    void context.close().catch(() => undefined);
  };
};
