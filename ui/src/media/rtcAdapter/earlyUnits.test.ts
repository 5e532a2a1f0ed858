// @vitest-environment node
import { describe, expect, it } from "vitest";
import { EarlyUnits, MAX_EARLY_BYTES, MAX_EARLY_UNITS } from "./earlyUnits";

/** A unit of `size` bytes whose first byte is `tag`. */
const unit = (tag: number, key: boolean, size = 1) => {
  const bytes = new Uint8Array(size);
  bytes[0] = tag;
  return { bytes, key, timestamp: tag };
};

// Units as [tag, key, size], in arrival order.
type Arrival = [number, boolean, number?];

describe("the video units kept before a track", () => {
  const deltas = (from: number, count: number): Arrival[] =>
    Array.from({ length: count }, (_, i) => [from + i, false]);

  it.each<[string, Arrival[], number[]]>([
    [
      "nothing before the first key frame",
      [
        [1, false],
        [2, true],
        [3, false],
      ],
      [2, 3],
    ],
    [
      "a newer key frame replaces what came before",
      [
        [1, true],
        [2, false],
        [3, true],
        [4, false],
      ],
      [3, 4],
    ],
    [
      "a full count drops everything until the next key frame",
      [[1, true], ...deltas(2, MAX_EARLY_UNITS), [100, false], [101, true], [102, false]],
      [101, 102],
    ],
    [
      "the bytes' limit drops everything until the next key frame",
      [
        [1, true, MAX_EARLY_BYTES - 10],
        [2, false, 20],
        [3, false],
        [4, true],
        [5, false],
      ],
      [4, 5],
    ],
    [
      "a key frame past the bytes' limit is not kept",
      [
        [1, true, MAX_EARLY_BYTES + 1],
        [2, false],
      ],
      [],
    ],
    [
      "a full run within both limits is kept whole",
      [[1, true], ...deltas(2, MAX_EARLY_UNITS - 1)],
      [1, ...deltas(2, MAX_EARLY_UNITS - 1).map(([t]) => t)],
    ],
  ])("keeps %s", (_, arrivals, kept) => {
    const early = new EarlyUnits();
    for (const [tag, key, size] of arrivals) early.keep(unit(tag, key, size));
    expect(early.take().map((u) => u.timestamp)).toEqual(kept);
    // What was handed over is no longer held.
    expect(early.held).toEqual({ units: 0, bytes: 0 });
  });

  it("counts the bytes it holds and lets go of them all when cleared", () => {
    const early = new EarlyUnits();
    early.keep(unit(1, true, 1000));
    early.keep(unit(2, false, 24));
    expect(early.held).toEqual({ units: 2, bytes: 1024 });
    early.clear();
    expect(early.held).toEqual({ units: 0, bytes: 0 });
    // After a clear only a key frame starts keeping again.
    early.keep(unit(3, false));
    expect(early.take()).toEqual([]);
  });
});
