// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ObservationTracker } from "./tracker";
import type { DetectedMatch, FrameMeta, Quad } from "./types";

const square = (x: number): Quad => [
  { x, y: 0.1 },
  { x: x + 0.2, y: 0.1 },
  { x: x + 0.2, y: 0.3 },
  { x, y: 0.3 },
];
const badge = (id: string, x = 0.1): DetectedMatch => ({
  corners: square(x),
  marquelleId: id,
  artworkVersion: "v",
  matchScore: 0.95,
});
const meta = (frameId: number, fields: Partial<FrameMeta> = {}): FrameMeta => ({
  streamEpoch: "e1",
  frameId,
  mediaTimeMs: frameId * 40,
  capturedAt: frameId * 250,
  frameWidth: 640,
  frameHeight: 480,
  ...fields,
});

describe("ObservationTracker", () => {
  it("reports a badge from its second consecutive frame, with the id its track got first", () => {
    const tracker = new ObservationTracker(2, 8000);
    expect(tracker.update([badge("a")], meta(1))).toEqual([]);
    const [seen] = tracker.update([badge("a")], meta(2));
    expect(seen).toMatchObject({ marquelleId: "a", trackId: 1, frameId: 2, capturedAt: 500 });
  });

  it("starts the streak again after an absent frame", () => {
    const tracker = new ObservationTracker(2, 8000);
    tracker.update([badge("a")], meta(5));
    tracker.update([], meta(6));
    expect(tracker.update([badge("a")], meta(7))).toEqual([]);
    expect(tracker.update([badge("a")], meta(8))[0]?.trackId).toBe(1);
  });

  it("keeps ids rising across a new epoch, which drops every track", () => {
    const tracker = new ObservationTracker(2, 8000);
    tracker.update([badge("a")], meta(1));
    tracker.update([badge("a")], meta(2));
    expect(tracker.update([badge("a")], meta(1, { streamEpoch: "e2" }))).toEqual([]);
    expect(tracker.update([badge("a")], meta(2, { streamEpoch: "e2" }))[0]?.trackId).toBe(2);
  });

  it("gives a badge far from its track, or another badge, a track of its own", () => {
    const tracker = new ObservationTracker(2, 8000);
    tracker.update([badge("a", 0.1), badge("b", 0.5)], meta(1));
    const seen = tracker.update([badge("a", 0.7), badge("b", 0.5)], meta(2));
    expect(seen.map((o) => [o.marquelleId, o.trackId])).toEqual([["b", 2]]);
    expect(tracker.update([badge("a", 0.7)], meta(3)).map((o) => o.trackId)).toEqual([3]);
  });

  it("drops tracks older than the maximum age by capture time", () => {
    const tracker = new ObservationTracker(1, 8000);
    tracker.update([badge("a")], meta(1, { capturedAt: 0 }));
    const seen = tracker.update([badge("a")], meta(2, { capturedAt: 8001 }));
    expect(seen[0]?.trackId).toBe(2);
  });

  it("reports at most four observations", () => {
    const tracker = new ObservationTracker(1, 8000);
    const five = [0, 0.18, 0.36, 0.54, 0.72].map((x, i) => badge(`b${i}`, x));
    expect(tracker.update(five, meta(1))).toHaveLength(4);
  });
});
