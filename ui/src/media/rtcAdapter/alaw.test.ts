// @vitest-environment node
import { describe, expect, it } from "vitest";
import { alawToLinear, decodeAlaw, encodeAlaw, linearToAlaw } from "./alaw";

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
