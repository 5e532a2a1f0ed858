// @vitest-environment node
import { describe, expect, it } from "vitest";
import { isLit, largeDigit, segmentPoints, segments, smallDigit } from "./sevenSegment";

describe("seven-segment digits", () => {
  it.each([
    ["0", "abcdef"],
    ["1", "bc"],
    ["2", "abdeg"],
    ["3", "abcdg"],
    ["4", "bcfg"],
    ["5", "acdfg"],
    ["6", "acdefg"],
    ["7", "abc"],
    ["8", "abcdefg"],
    ["9", "abcdfg"],
    ["x", ""],
  ])("lights %s as %s", (digit, lit) => {
    expect(segments.filter((segment) => isLit(digit, segment)).join("")).toBe(lit);
  });

  it.each([
    ["large", largeDigit],
    ["small", smallDigit],
  ])("draws each %s segment as a hexagon inside the digit", (_name, size) => {
    for (const segment of segments) {
      const points = segmentPoints(segment, size)
        .split(" ")
        .map((pair) => pair.split(",").map(Number));
      expect(points).toHaveLength(6);
      for (const [x, y] of points) {
        expect(x).toBeGreaterThanOrEqual(0);
        expect(x).toBeLessThanOrEqual(size.width);
        expect(y).toBeGreaterThanOrEqual(0);
        expect(y).toBeLessThanOrEqual(size.height);
      }
    }
  });

  it("gives horizontal segments the digit's thickness", () => {
    const ys = segmentPoints("g", largeDigit)
      .split(" ")
      .map((pair) => Number(pair.split(",")[1]));
    expect(Math.max(...ys) - Math.min(...ys)).toBe(largeDigit.thickness);
  });
});
