import { keepAudioRunning } from "../runningAudio";
import { trackSource } from "../trackSources";
import { encodeAlaw } from "./alaw";
import packetsModule from "./pcmaPackets.worklet.ts?worker&url";
import type { AudioSource } from "./types";

const PCMA_RATE = 8000;
// 20 ms packets, the usual PCMA packet time (the worklet cuts the same).
const PACKET_SAMPLES = 160;
const PROCESSOR_FRAMES = 1024;
/** The name the worklet module registers its processor under. */
export const PACKETS_PROCESSOR = "quorvane-pcma-packets";

type OnPacket = (samples: Float32Array) => void;

/**
 * Cuts what `input` plays into packets in an audio worklet, on the engine's
 * audio thread; resolves to the way out once the worklet runs.
 */
async function workletPackets(
  context: AudioContext,
  input: AudioNode,
  onPacket: OnPacket,
): Promise<() => void> {
  await context.audioWorklet.addModule(packetsModule);
  const node = new AudioWorkletNode(context, PACKETS_PROCESSOR, {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    channelCount: 1,
    channelCountMode: "explicit",
  });
  node.port.onmessage = (event: MessageEvent<Float32Array>) => onPacket(event.data);
  input.connect(node);
  // A node runs only while something pulls its output; a stream destination
  // that nobody plays does, without writing to the desktop's sound server.
  const sink = context.createMediaStreamDestination();
  node.connect(sink);
  return () => {
    node.port.onmessage = null;
    node.port.close();
    disconnect(input, node);
    node.disconnect();
    for (const track of sink.stream.getTracks()) track.stop();
  };
}

/**
 * The same in a script processor on the page's main thread, for an engine
 * without audio worklets. A page busy for longer than one processor buffer
 * (about 20 ms) loses that buffer's sound.
 */
function scriptPackets(context: AudioContext, input: AudioNode, onPacket: OnPacket): () => void {
  // A script processor needs no separately loaded module; 1024 frames add
  // about 20 ms.
  const processor = context.createScriptProcessor(PROCESSOR_FRAMES, 1, 1);
  const step = context.sampleRate / PCMA_RATE;
  let position = 0;
  let pending: number[] = [];
  processor.onaudioprocess = (event) => {
    const data = event.inputBuffer.getChannelData(0);
    for (; position < data.length; position += step) pending.push(data[Math.floor(position)] ?? 0);
    position -= data.length;
    while (pending.length >= PACKET_SAMPLES) {
      onPacket(Float32Array.from(pending.slice(0, PACKET_SAMPLES)));
      pending = pending.slice(PACKET_SAMPLES);
    }
  };
  input.connect(processor);
  const sink = context.createMediaStreamDestination();
  processor.connect(sink);
  return () => {
    processor.onaudioprocess = null;
    disconnect(input, processor);
    processor.disconnect();
    for (const track of sink.stream.getTracks()) track.stop();
  };
}

/** Takes `input` away from `node` only; the input may feed others too. */
function disconnect(input: AudioNode, node: AudioNode): void {
  try {
    input.disconnect(node);
  } catch {
    // Already apart (the context closed under it): nothing left to undo.
  }
}

/** Cuts what `input` plays in `context` into packets: in a worklet where the engine has them. */
function startPackets(context: AudioContext, input: AudioNode, onPacket: OnPacket): () => void {
  let stop: (() => void) | null = null;
  let stopped = false;
  if (typeof AudioWorkletNode === "function" && context.audioWorklet !== undefined) {
    workletPackets(context, input, onPacket).then(
      (started) => {
        if (stopped) started();
        else stop = started;
      },
      () => {
        // The module did not load (a content rule, a closed context): the
        // main-thread processor still sends.
        if (!stopped && context.state !== "closed") stop = scriptPackets(context, input, onPacket);
      },
    );
  } else {
    stop = scriptPackets(context, input, onPacket);
  }
  return () => {
    stopped = true;
    stop?.();
    stop = null;
  };
}

/**
 * Takes a page track (the mixed sounds for the robot's speaker), resamples
 * it to 8 kHz mono, encodes it as A-law and hands it over in 20 ms packets.
 * A track the page made from its own audio graph is taken from the node
 * that feeds it, in that node's context (`trackSources`); any other track is
 * read back in a context of the encoder's own.
 */
export const sendTrackAsAlaw: AudioSource = (track, send) => {
  const onPacket: OnPacket = (samples) => send(encodeAlaw(samples));
  const known = trackSource(track);
  if (known !== undefined && known.context.state !== "closed") {
    return startPackets(known.context, known.node, onPacket);
  }
  const context = new AudioContext();
  // Made while the session sets up, the context would stay suspended, and
  // send nothing, until the operator acts on the page.
  const stopKeeping = keepAudioRunning(context);
  const input = context.createMediaStreamSource(new MediaStream([track]));
  const stop = startPackets(context, input, onPacket);
  return () => {
    stopKeeping();
    stop();
    input.disconnect();
    void context.close().catch(() => undefined);
  };
};
