// @vitest-environment node
import { describe, expect, it } from "vitest";
import { alawToLinear, decodeAlaw, encodeAlaw, linearToAlaw, sendingSilenceOnce } from "./alaw";

describe("A-law", () => {
  it.each([
    [0xd5, 8],
    [0x55, -8],
    [0xaa, 32256],
    [0x2a, -32256],
    [0x80, 5504],
    [0xd4, 24],
  ])("decodes byte %i to %i", (code, linear) => {
    expect(alawToLinear(code)).toBe(linear);
  });

  it.each([
    [0, 0xd5],
    [-1, 0x55],
    [32767, 0xaa],
    [-32768, 0x2a],
    [100000, 0xaa],
    [-100000, 0x2a],
  ])("encodes sample %i to byte %i", (linear, code) => {
    expect(linearToAlaw(linear)).toBe(code);
  });

  it("encodes every decoded value back to its own byte", () => {
    for (let code = 0; code < 256; code += 1) {
      expect(linearToAlaw(alawToLinear(code))).toBe(code);
    }
  });

  it("keeps the quantisation error inside each segment's step", () => {
    for (let sample = -32768; sample < 32768; sample += 97) {
      const back = alawToLinear(linearToAlaw(sample));
      const step = Math.max(16, 2 ** (Math.floor(Math.log2(Math.abs(sample) + 1)) - 4));
      expect(Math.abs(back - sample)).toBeLessThanOrEqual(step);
    }
  });

  it("converts buffers of samples both ways", () => {
    const bytes = Uint8Array.from([0xd5, 0xaa, 0x2a]);
    const samples = decodeAlaw(bytes);
    expect(Array.from(samples)).toEqual([8 / 32768, 32256 / 32768, -32256 / 32768]);
    expect(Array.from(encodeAlaw(samples))).toEqual([0xd5, 0xaa, 0x2a]);
  });
});

describe("sending silence once", () => {
  const silence = () => encodeAlaw(new Float32Array(160));
  const sound = () => encodeAlaw(new Float32Array(160).fill(0.25));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("hands a run of silence over once to be repeated, and every packet of sound", () => {
    const sent: [number, boolean][] = [];
    const { packet, end } = sendingSilenceOnce((alaw, repeat) => {
      sent.push([alaw[0] ?? -1, repeat]);
      return Promise.resolve();
    });
    for (const next of [silence, silence, silence, sound, sound, silence, silence]) packet(next());
    // A short packet is never repeated: the shell takes 10 ms at least.
    packet(new Uint8Array(40).fill(0xd5));
    expect(sent).toEqual([
      [0xd5, true],
      [sound()[0], false],
      [sound()[0], false],
      [0xd5, true],
      [0xd5, false],
    ]);
    // The source stops: a repetition that runs is ended, once.
    packet(silence());
    end();
    end();
    expect(sent.slice(5)).toEqual([
      [0xd5, true],
      [0xd5, false],
    ]);
  });

  it("asks for the repetition again with the next silent packet when it failed", async () => {
    let fail = true;
    const sent: boolean[] = [];
    const { packet } = sendingSilenceOnce((_alaw, repeat) => {
      sent.push(repeat);
      return fail ? Promise.reject(new Error("no transceiver")) : Promise.resolve();
    });
    packet(silence());
    await settle();
    fail = false;
    packet(silence());
    await settle();
    packet(silence());
    expect(sent).toEqual([true, true]);
  });
});
