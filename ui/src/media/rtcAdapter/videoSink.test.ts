import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DecodeQueue } from "./videoSink";

/** A queue over a decoder that records what it was given. */
function queueOver(accepts = () => true) {
  const decoded: string[] = [];
  const queue = new DecodeQueue<string>((unit) => {
    if (!accepts()) return false;
    decoded.push(unit);
    return true;
  });
  return { queue, decoded };
}

describe("the decode queue", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("hands the decoder one unit at a time, the next once a picture came", () => {
    const { queue, decoded } = queueOver();
    queue.push("k0", true);
    queue.push("d1", false);
    queue.push("d2", false);
    expect(decoded).toEqual(["k0"]);
    queue.done();
    expect(decoded).toEqual(["k0", "d1"]);
    queue.done();
    queue.done();
    expect(decoded).toEqual(["k0", "d1", "d2"]);
    expect(queue.length).toBe(0);
  });

  it("moves on after a unit that never gives a picture", () => {
    const { queue, decoded } = queueOver();
    queue.push("k0", true);
    queue.push("d1", false);
    vi.advanceTimersByTime(99);
    expect(decoded).toEqual(["k0"]);
    vi.advanceTimersByTime(1);
    expect(decoded).toEqual(["k0", "d1"]);
  });

  it("keeps a unit the decoder cannot take yet", () => {
    let ready = false;
    const { queue, decoded } = queueOver(() => ready);
    queue.push("k0", true);
    expect(decoded).toEqual([]);
    ready = true;
    queue.done();
    expect(decoded).toEqual(["k0"]);
  });

  it.each([
    {
      name: "cuts a late backlog back to its newest key frame",
      units: [
        "k0",
        ...Array.from({ length: 8 }, (_, i) => `d${i + 1}`),
        "k9",
        ...Array.from({ length: 7 }, (_, i) => `d${i + 10}`),
      ],
      waiting: 8,
      next: "k9",
    },
    {
      name: "keeps a backlog without a key frame up to four times as long",
      units: ["k0", ...Array.from({ length: 40 }, (_, i) => `d${i + 1}`)],
      waiting: 40,
      next: "d1",
    },
  ])("$name", ({ units, waiting, next }) => {
    const { queue, decoded } = queueOver();
    for (const unit of units) queue.push(unit, unit.startsWith("k"));
    expect(decoded).toEqual(["k0"]);
    expect(queue.length).toBe(waiting);
    queue.done();
    expect(decoded.at(-1)).toBe(next);
  });

  it.each([
    { waiting: ["d1", "d2"], next: ["d1", "d2", "k3"] },
    { waiting: ["d1", "d2", "d3"], next: ["k4"] },
  ])(
    "with $waiting.length units waiting before a key frame, decodes $next next",
    ({ waiting, next }) => {
      const { queue, decoded } = queueOver();
      queue.push("k0", true);
      for (const unit of waiting) queue.push(unit, false);
      queue.push(`k${waiting.length + 1}`, true);
      queue.push("after", false);
      for (let i = 0; i < next.length; i += 1) queue.done();
      expect(decoded).toEqual(["k0", ...next]);
      queue.done();
      expect(decoded.at(-1)).toBe("after");
    },
  );

  it("drops an endless backlog and waits for the next key frame", () => {
    const { queue, decoded } = queueOver();
    queue.push("k0", true);
    for (let i = 1; i <= 61; i += 1) queue.push(`d${i}`, false);
    expect(queue.length).toBe(0);
    queue.push("d62", false);
    queue.done();
    expect(decoded).toEqual(["k0"]);
    queue.push("k63", true);
    expect(decoded).toEqual(["k0", "k63"]);
  });
});
