// @vitest-environment node
import { describe, expect, it } from "vitest";
import { communityRecords, pickCommunityRecord } from "./communityRecords";
import { frameShape, squareToQuad } from "./overlayGeometry";
import { luminanceInk } from "./pictureInk";
import { heldInView, pickHeldMarquelle } from "./scanText";
import { catalogItems } from "./testFixtures";
import type { ResultMessage, VisionState } from "./types";
import { testObservation } from "./visionTestSupport";

const items = catalogItems(3, 41);
const tracking = (ids: string[], references = items): VisionState => ({
  status: "tracking",
  result: { observations: ids.map((id) => testObservation(id)) } as ResultMessage,
  references,
});

describe("holding a badge", () => {
  it("holds the first observation's badge, else the first reference", () => {
    expect(pickHeldMarquelle(tracking([items[2]!.id]))?.id).toBe(items[2]!.id);
    expect(pickHeldMarquelle(tracking(["unknown"]))?.id).toBe(items[0]!.id);
    expect(pickHeldMarquelle(tracking([], []))).toBeNull();
  });

  it("counts the held badge in view only while a tracking answer shows it", () => {
    expect(heldInView(tracking([items[0]!.id, items[1]!.id]), items[1]!)).toBe(true);
    expect(heldInView(tracking([items[0]!.id]), items[1]!)).toBe(false);
    expect(heldInView({ ...tracking([items[1]!.id]), status: "lost" }, items[1]!)).toBe(false);
  });
});

describe("pickCommunityRecord", () => {
  it("always picks the same record for one id, by the id's hash", () => {
    // h = 7 * 31 + 97 = 314 for "a": 314 mod 3 = 2.
    expect(pickCommunityRecord("a")).toBe(communityRecords[2]);
    expect(pickCommunityRecord(items[0]!.id)).toBe(pickCommunityRecord(items[0]!.id));
    expect(communityRecords.map((r) => r.bearers.length)).toEqual([3, 1, 14]);
  });
});

describe("luminanceInk", () => {
  it("gives a single used entry full ink", () => {
    expect(Array.from(luminanceInk([1, 1, 1], ["#000000", "#FFFFFF"]))).toEqual([1, 1, 1]);
  });

  it("ranks the used entries darkest first, a missing entry counting as black", () => {
    const ink = luminanceInk([0, 1, 2, 5], ["#FFFFFF", "#808080", "#202020"]);
    expect(Array.from(ink)).toEqual([0, 1 / 3, 2 / 3, 1].map(Math.fround));
  });
});

describe("frameShape", () => {
  const quad = [
    { x: 100, y: 100 },
    { x: 300, y: 120 },
    { x: 280, y: 330 },
    { x: 90, y: 300 },
  ];

  it("maps the unit square's corners onto the quad", () => {
    const map = squareToQuad(quad);
    [map(0, 0), map(1, 0), map(1, 1), map(0, 1)].forEach((p, i) => {
      expect(p.x).toBeCloseTo(quad[i]!.x, 6);
      expect(p.y).toBeCloseTo(quad[i]!.y, 6);
    });
  });

  it("draws a 28-point rounded outline outside a 4-point inner square, with an approach towards the top left", () => {
    const shape = frameShape(quad, 1);
    expect(shape.outer.match(/[ML]/g)).toHaveLength(28);
    expect(shape.inner.match(/[ML]/g)).toHaveLength(4);
    expect(shape.approach.x).toBeLessThan(0);
    expect(shape.approach.y).toBeLessThan(0);
    const side = (200 + 211 + 191 + 201) / 4;
    expect(Math.hypot(shape.approach.x, shape.approach.y)).toBeCloseTo(0.16 * side, 0);
  });
});
