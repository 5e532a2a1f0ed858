// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ServerClock } from "./serverClock";

const midnight = Date.UTC(2026, 0, 1);
const stamp = (offsetMs: number) => new Date(midnight + offsetMs).toISOString();

function fixture() {
  const time = { mono: 0 };
  const clock = new ServerClock(() => time.mono);
  return { time, clock };
}

describe("ServerClock.sample", () => {
  it("places the server time in the middle of the round trip less processing", () => {
    const { clock } = fixture();
    expect(clock.sample(stamp(0), stamp(40), 1000, 1100)).toEqual({
      server: midnight + 70,
      mono: 1100,
      uncertainty: 30,
    });
  });

  it("counts the whole round trip as uncertainty when both stamps are one", () => {
    const { clock } = fixture();
    expect(clock.sample(stamp(0), stamp(0), 500, 740)).toEqual({
      server: midnight + 120,
      mono: 740,
      uncertainty: 120,
    });
  });

  it.each([
    ["processing longer than the round trip", stamp(0), stamp(200), 1000, 1100],
    ["a server that sent before it received", stamp(40), stamp(0), 1000, 1100],
    ["t1 below t0", stamp(0), stamp(0), 1100, 1000],
    ["a received stamp that is no date", "yesterday", stamp(0), 1000, 1100],
    ["a sent stamp that is no date", stamp(0), "", 1000, 1100],
    ["a stamp without a zone", "2026-01-01T00:00:00.000", stamp(0), 1000, 1100],
    ["an impossible date", "2026-02-30T00:00:00Z", "2026-02-30T00:00:00Z", 1000, 1100],
    ["a stamp that is not text", midnight, stamp(0), 1000, 1100],
    ["t0 not a number", stamp(0), stamp(0), Number.NaN, 1100],
    ["t1 infinite", stamp(0), stamp(0), 1000, Number.POSITIVE_INFINITY],
  ])("yields nothing for %s", (_name, received, sent, t0, t1) => {
    const { clock } = fixture();
    expect(clock.sample(received, sent, t0, t1)).toBeNull();
  });
});

describe("ServerClock before its first sample", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: midnight + 12_345 });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("reads the wall clock and reports itself unready", () => {
    const { clock } = fixture();
    expect(clock.now()).toBe(midnight + 12_345);
    expect(clock.ready).toBe(false);
    expect(clock.anchor).toBeNull();
    expect(clock.uncertaintyMs).toBe(Number.POSITIVE_INFINITY);
    expect(clock.ageMs).toBe(Number.POSITIVE_INFINITY);
  });
});

describe("ServerClock once anchored", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("runs on the monotonic clock and ignores later wall-clock changes", () => {
    vi.useFakeTimers({ now: midnight });
    const { time, clock } = fixture();
    clock.accept({ server: midnight + 5_000, mono: 100, uncertainty: 12 });
    time.mono = 2_600;
    vi.setSystemTime(midnight - 3_600_000);
    // Handed around as a plain function, as callers do.
    const now = clock.now;
    expect(now()).toBe(midnight + 7_500);
    expect(clock.ready).toBe(true);
    expect(clock.uncertaintyMs).toBe(12);
    expect(clock.ageMs).toBe(2_500);
  });

  it("takes every accepted sample, even a less precise one", () => {
    const { time, clock } = fixture();
    clock.accept({ server: midnight, mono: 0, uncertainty: 5 });
    time.mono = 10;
    clock.accept({ server: midnight + 1_000, mono: 10, uncertainty: 400 });
    expect(clock.uncertaintyMs).toBe(400);
    expect(clock.now()).toBe(midnight + 1_000);
  });

  it("tells its listeners after each accept, in order, until they unsubscribe", () => {
    const { clock } = fixture();
    const calls: string[] = [];
    const stopFirst = clock.subscribe(() => calls.push(`first saw ${clock.uncertaintyMs}`));
    clock.subscribe(() => calls.push(`second saw ${clock.uncertaintyMs}`));
    clock.accept({ server: midnight, mono: 0, uncertainty: 1 });
    stopFirst();
    clock.accept({ server: midnight, mono: 0, uncertainty: 2 });
    expect(calls).toEqual(["first saw 1", "second saw 1", "second saw 2"]);
  });
});

describe("ServerClock.observeHttp", () => {
  it("anchors a clock without an anchor, the whole round trip as uncertainty", () => {
    const { time, clock } = fixture();
    time.mono = 1_100;
    clock.observeHttp(stamp(0), 1_000, 1_100);
    expect(clock.anchor).toEqual({ server: midnight + 50, mono: 1_100, uncertainty: 50 });
  });

  it.each([
    [29_999, false],
    [30_000, true],
    [90_000, true],
  ])("with an anchor %i ms old re-anchors: %s", (age, reanchors) => {
    const { time, clock } = fixture();
    const old = { server: midnight, mono: 1_000, uncertainty: 3 };
    clock.accept(old);
    time.mono = 1_000 + age;
    clock.observeHttp(stamp(age + 500), time.mono - 20, time.mono);
    if (reanchors) {
      expect(clock.anchor).toEqual({
        server: midnight + age + 510,
        mono: time.mono,
        uncertainty: 10,
      });
    } else {
      expect(clock.anchor).toBe(old);
    }
  });

  it.each([
    ["a missing stamp", undefined],
    ["a number", midnight],
    ["a text that is no date", "soon"],
    ["a stamp without a zone", "2026-01-01T00:00:00"],
  ])("leaves the clock untouched for %s", (_name, value) => {
    const { clock } = fixture();
    const listener = vi.fn();
    clock.subscribe(listener);
    clock.observeHttp(value, 0, 10);
    expect(clock.ready).toBe(false);
    expect(listener).not.toHaveBeenCalled();
  });

  it("leaves the clock untouched when t1 is below t0", () => {
    const { clock } = fixture();
    clock.observeHttp(stamp(0), 10, 0);
    expect(clock.ready).toBe(false);
  });
});
