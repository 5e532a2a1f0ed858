// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { createAudioSink } from "./audioSink";

/** A source node that records when it was started. */
class FakeSource {
  buffer: { duration: number } | null = null;
  startedAt: number | null = null;
  connect(): void {}
  start(when: number): void {
    this.startedAt = when;
  }
}

/** The parts of an audio context the sink uses, with a clock the test moves. */
class FakeContext {
  static made: FakeContext[] = [];
  state: AudioContextState = "running";
  currentTime = 0;
  readonly sources: FakeSource[] = [];
  readonly destination = {};
  constructor(readonly options: AudioContextOptions) {
    FakeContext.made.push(this);
  }
  createMediaStreamDestination() {
    return { stream: { getAudioTracks: () => [{ stop: () => {} }] } };
  }
  createGain() {
    return { gain: { value: 0 }, connect: () => {} };
  }
  createBuffer(_channels: number, length: number, rate: number) {
    return { duration: length / rate, copyToChannel: () => {} };
  }
  createBufferSource() {
    const source = new FakeSource();
    this.sources.push(source);
    return source;
  }
  resume() {
    return Promise.resolve();
  }
  close() {
    this.state = "closed";
    return Promise.resolve();
  }
}

/** A sink on a fake context, and the times its packets were started at. */
function sink() {
  vi.stubGlobal("AudioContext", FakeContext);
  const played = createAudioSink();
  const context = FakeContext.made.at(-1)!;
  const starts = () => context.sources.map((source) => Number(source.startedAt?.toFixed(3)));
  return { played, context, starts };
}

// 20 ms of A-law at 8 kHz.
const PACKET = new Uint8Array(160).fill(0xd5);

afterEach(() => {
  vi.unstubAllGlobals();
  FakeContext.made = [];
});

describe("createAudioSink", () => {
  it("plays packets back to back, a little ahead of the audio clock, and again after a pause", () => {
    const { played, context, starts } = sink();
    context.currentTime = 1;
    for (let i = 0; i < 3; i += 1) played.push(PACKET);
    expect(starts()).toEqual([1.06, 1.08, 1.1]);
    // The robot fell silent past the queued sound: the next packet starts
    // the same lead ahead of the clock again.
    context.currentTime = 2;
    played.push(PACKET);
    expect(starts().at(-1)).toBe(2.06);
  });

  it("drops packets rather than fall behind a clock that runs slow", () => {
    const { played, context, starts } = sink();
    // Two packets arrive for every 20 ms the clock moves, for two seconds.
    for (let tick = 0; tick < 100; tick += 1) {
      played.push(PACKET);
      played.push(PACKET);
      context.currentTime += 0.02;
    }
    const ahead = Math.max(...starts());
    expect(ahead - context.currentTime).toBeLessThanOrEqual(0.32);
    expect(context.sources.length).toBeLessThan(120);
    // What was kept plays without a gap.
    const kept = starts();
    for (let i = 1; i < kept.length; i += 1) expect(kept[i]! - kept[i - 1]!).toBeCloseTo(0.02, 6);
  });

  it.each(["suspended", "closed"] as const)("schedules nothing on a %s clock", (state) => {
    const { played, context, starts } = sink();
    context.state = state;
    for (let i = 0; i < 50; i += 1) played.push(PACKET);
    expect(context.sources).toHaveLength(0);
    if (state === "closed") return;
    // Once the clock runs, the robot is heard from where it is now.
    context.state = "running";
    context.currentTime = 5;
    played.push(PACKET);
    expect(starts()).toEqual([5.06]);
  });
});
