import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";

interface Processor {
  port: { postMessage: (packet: Float32Array) => void };
  process: (inputs: Float32Array[][]) => boolean;
}

/** The processor class the worklet module registers, loaded with the scope's globals stood in. */
let registered: { name: string; make: () => Processor } | null = null;

beforeAll(async () => {
  vi.stubGlobal("sampleRate", 44100);
  vi.stubGlobal(
    "AudioWorkletProcessor",
    class {
      readonly port = { postMessage: vi.fn() };
    },
  );
  vi.stubGlobal("registerProcessor", (name: string, processor: new () => Processor) => {
    registered = { name, make: () => new processor() };
  });
  await import("./pcmaPackets.worklet");
});

afterAll(() => vi.unstubAllGlobals());

/** Runs `quanta` through a fresh processor; the packets it posted. */
function run(quanta: (Float32Array | null)[]): Float32Array[] {
  const processor = registered?.make();
  if (processor === undefined) throw new Error("no processor registered");
  const packets: Float32Array[] = [];
  processor.port.postMessage = (packet) => packets.push(packet);
  for (const quantum of quanta)
    expect(processor.process(quantum === null ? [[]] : [[quantum]])).toBe(true);
  return packets;
}

describe("the PCMA packet worklet", () => {
  it("registers under the name the encoder asks for", async () => {
    const { PACKETS_PROCESSOR } = await import("./audioSource");
    expect(registered?.name).toBe(PACKETS_PROCESSOR);
  });

  it("resamples to 8 kHz across quanta and posts 160 samples a packet, in order", () => {
    // 44.1 kHz steps 5.5125 input frames per output sample, so the picks
    // cross quantum borders at fractional positions.
    const input = Float32Array.from({ length: 128 * 60 }, (_, i) => i / 10000);
    const quanta = Array.from({ length: 60 }, (_, q) => input.subarray(q * 128, (q + 1) * 128));
    const packets = run(quanta);
    // 7680 input frames are 1393 picks: eight whole packets.
    expect(packets).toHaveLength(8);
    const picks = packets.flatMap((packet) => [...packet]);
    const expected = Array.from(
      { length: picks.length },
      (_, i) => input[Math.floor(i * 5.5125)] ?? 0,
    );
    expect(picks).toEqual(expected.map((value) => Math.fround(value)));
  });

  it("keeps the pace with silence while nothing plays into it", () => {
    const packets = run(Array.from({ length: 60 }, () => null));
    expect(packets).toHaveLength(8);
    expect(packets.every((packet) => packet.length === 160 && packet.every((v) => v === 0))).toBe(
      true,
    );
  });
});
