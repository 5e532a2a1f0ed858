import { afterEach, describe, expect, it, vi } from "vitest";
import { noteTrackSource } from "../trackSources";
import { encodeAlaw } from "./alaw";
import { PACKETS_PROCESSOR, sendTrackAsAlaw } from "./audioSource";

/** An audio node that records what it is connected to. */
class FakeNode {
  readonly outputs = new Set<FakeNode>();
  connect(node: FakeNode): FakeNode {
    this.outputs.add(node);
    return node;
  }
  disconnect(node?: FakeNode): void {
    if (node === undefined) this.outputs.clear();
    else if (!this.outputs.delete(node))
      throw new DOMException("not connected", "InvalidAccessError");
  }
}

class FakeWorkletNode extends FakeNode {
  static made: FakeWorkletNode[] = [];
  readonly port = {
    onmessage: null as ((event: { data: Float32Array }) => void) | null,
    close: vi.fn(),
  };
  constructor(
    readonly context: FakeContext,
    readonly name: string,
  ) {
    super();
    FakeWorkletNode.made.push(this);
  }
}

class FakeProcessor extends FakeNode {
  onaudioprocess:
    ((event: { inputBuffer: { getChannelData: () => Float32Array } }) => void) | null = null;
}

/** The parts of an audio context the encoder uses; `loads` says how its worklet module loads. */
class FakeContext {
  state: AudioContextState = "running";
  readonly sampleRate = 48000;
  readonly modules: string[] = [];
  readonly processors: FakeProcessor[] = [];
  readonly audioWorklet = {
    addModule: (url: string) => {
      this.modules.push(url);
      return this.load();
    },
  };
  constructor(private readonly load: () => Promise<void> = () => Promise.resolve()) {}
  createMediaStreamDestination() {
    return Object.assign(new FakeNode(), { stream: { getTracks: () => [] } });
  }
  createScriptProcessor() {
    const processor = new FakeProcessor();
    this.processors.push(processor);
    return processor;
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A track the speaker made from `node` of `context`, and the packets sent from it. */
function speakerTrack(context: FakeContext) {
  const track = { kind: "audio" } as MediaStreamTrack;
  const gain = new FakeNode();
  noteTrackSource(track, {
    context: context as unknown as AudioContext,
    node: gain as unknown as AudioNode,
  });
  const sent: Uint8Array[] = [];
  return { track, gain, sent, send: (alaw: Uint8Array) => sent.push(alaw) };
}

function ramp(length: number, from = 0): Float32Array {
  return Float32Array.from({ length }, (_, i) => ((from + i) % 100) / 100);
}

describe("sendTrackAsAlaw", () => {
  afterEach(() => {
    FakeWorkletNode.made = [];
    vi.unstubAllGlobals();
  });

  it("encodes the speaker's track in the speaker's own context, in an audio worklet", async () => {
    vi.stubGlobal("AudioWorkletNode", FakeWorkletNode);
    const ownContext = vi.fn();
    vi.stubGlobal("AudioContext", ownContext);
    const context = new FakeContext();
    const { track, gain, sent, send } = speakerTrack(context);

    sendTrackAsAlaw(track, send);
    await settle();

    // No second context: the sound never crosses from one render clock to another.
    expect(ownContext).not.toHaveBeenCalled();
    expect(context.modules).toHaveLength(1);
    const [node] = FakeWorkletNode.made;
    expect(node?.context).toBe(context);
    expect(node?.name).toBe(PACKETS_PROCESSOR);
    expect(gain.outputs.has(node as FakeNode)).toBe(true);

    const packets = [ramp(160), ramp(160, 160)];
    for (const data of packets) node?.port.onmessage?.({ data });
    expect(sent).toEqual(packets.map((p) => encodeAlaw(p)));
  });

  it("takes only its own node off the speaker's graph when stopped, and leaves the context open", async () => {
    vi.stubGlobal("AudioWorkletNode", FakeWorkletNode);
    const context = new FakeContext();
    const { track, gain, send } = speakerTrack(context);
    const other = new FakeNode();
    gain.connect(other);

    const stop = sendTrackAsAlaw(track, send);
    await settle();
    const [node] = FakeWorkletNode.made;
    stop();

    expect([...gain.outputs]).toEqual([other]);
    expect(node?.port.onmessage).toBeNull();
    expect(node?.port.close).toHaveBeenCalled();
    expect(context.state).toBe("running");
  });

  it("connects nothing when stopped before the worklet has loaded", async () => {
    vi.stubGlobal("AudioWorkletNode", FakeWorkletNode);
    let load = () => {};
    const loading = new Promise<void>((resolve) => (load = resolve));
    const context = new FakeContext(() => loading);
    const { track, gain, send } = speakerTrack(context);

    const stop = sendTrackAsAlaw(track, send);
    stop();
    load();
    await settle();

    expect(gain.outputs.size).toBe(0);
  });

  it.each([
    ["the worklet module does not load", true],
    ["the engine has no audio worklets", false],
  ])("falls back to a main-thread processor when %s", async (_, hasWorklets) => {
    if (hasWorklets) vi.stubGlobal("AudioWorkletNode", FakeWorkletNode);
    else vi.stubGlobal("AudioWorkletNode", undefined);
    const context = new FakeContext(() => Promise.reject(new Error("refused")));
    const { track, gain, sent, send } = speakerTrack(context);

    sendTrackAsAlaw(track, send);
    await settle();

    const [processor] = context.processors;
    expect(processor).toBeDefined();
    expect(gain.outputs.has(processor as FakeNode)).toBe(true);
    // 48 kHz in 1024-frame buffers: every sixth sample, 160 to a packet.
    const input = ramp(2048);
    processor?.onaudioprocess?.({ inputBuffer: { getChannelData: () => input.subarray(0, 1024) } });
    processor?.onaudioprocess?.({ inputBuffer: { getChannelData: () => input.subarray(1024) } });
    const expected = Float32Array.from({ length: 160 }, (_, i) => input[i * 6] ?? 0);
    expect(sent).toHaveLength(2);
    expect(sent[0]).toEqual(encodeAlaw(expected));
  });
});
