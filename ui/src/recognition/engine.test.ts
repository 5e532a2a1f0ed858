// @vitest-environment node
import { beforeAll, describe, expect, it, vi } from "vitest";
import { RecognitionEngine } from "./engine";
import type { OpenCv } from "./openCv";
import { catalogOf, frameRecord, loadOpenCv } from "./testSupport";
import {
  makeArtworks,
  makeFrame,
  placeBadge,
  swapLightAndDark,
  toCatalogItem,
  type PlacedBadge,
} from "./testFixtures";
import type { Point } from "./types";

// Each case runs OpenCV or renders SVG over real frames: seconds on a loaded machine.
vi.setConfig({ testTimeout: 60_000 });

let cv: OpenCv;
beforeAll(async () => {
  ({ cv } = await loadOpenCv());
}, 60_000);

const width = 640;
const height = 480;
const artworks = makeArtworks(3, { seed: 5 });
const target = artworks[1]!;
const catalog = catalogOf(artworks.map(toCatalogItem));

function engineWith(now: () => number = () => 0) {
  const engine = new RecognitionEngine(cv, now);
  engine.setCatalog(catalog);
  return engine;
}

function frameOf(badges: PlacedBadge[], seed = 2) {
  return makeFrame({ width, height, seed, badges });
}

function expectCorners(found: readonly Point[], truth: readonly Point[]) {
  found.forEach((p, i) => {
    expect(Math.abs(p.x - truth[i]!.x / width)).toBeLessThan(0.02);
    expect(Math.abs(p.y - truth[i]!.y / height)).toBeLessThan(0.02);
  });
}

describe("identify", () => {
  const cases: [string, Partial<PlacedBadge> & { angleDeg: number; tilt: number }][] = [
    ["flat", { angleDeg: 0, tilt: 0 }],
    ["a quarter turn", { angleDeg: 90, tilt: 0 }],
    ["a half turn", { angleDeg: 180, tilt: 0 }],
    ["three quarter turns", { angleDeg: 270, tilt: 0 }],
    ["turned and in perspective", { angleDeg: 200, tilt: 0.25 }],
    ["under a colour shift", { angleDeg: 15, tilt: 0, shift: [40, -10, -30] }],
    ["at brightness gain 0.7", { angleDeg: 0, tilt: 0.1, gain: 0.7 }],
    ["at brightness gain 1.3", { angleDeg: 0, tilt: 0.1, gain: 1.3 }],
  ];

  it.each(cases)("finds the badge %s, corners in order within 0.02", (_name, placement) => {
    const corners = placeBadge({ cx: 300, cy: 230, size: 150, ...placement });
    const frame = frameOf([
      { artwork: target, corners, gain: placement.gain, shift: placement.shift },
    ]);
    const { matches, candidates } = engineWith().detect(frameRecord(frame.rgba, width, height));
    expect(candidates).toBeGreaterThan(0);
    expect(matches).toHaveLength(1);
    expect(matches[0]!.marquelleId).toBe(target.id);
    expect(matches[0]!.artworkVersion).toBe(target.version);
    expect(matches[0]!.matchScore).toBeGreaterThanOrEqual(0.86);
    expectCorners(matches[0]!.corners, frame.corners[0]!);
  });

  it("does not find the badge in swapped light-on-dark colours", () => {
    const corners = placeBadge({ cx: 300, cy: 230, size: 150 });
    const frame = frameOf([{ artwork: swapLightAndDark(target), corners }]);
    expect(engineWith().detect(frameRecord(frame.rgba, width, height)).matches).toEqual([]);
  });

  it("finds two badges at once, each once", () => {
    const frame = frameOf([
      { artwork: artworks[0]!, corners: placeBadge({ cx: 150, cy: 200, size: 120, angleDeg: 10 }) },
      { artwork: artworks[2]!, corners: placeBadge({ cx: 460, cy: 260, size: 130, tilt: 0.2 }) },
    ]);
    const { matches } = engineWith().detect(frameRecord(frame.rgba, width, height));
    expect(matches.map((m) => m.marquelleId).sort()).toEqual(
      [artworks[0]!.id, artworks[2]!.id].sort(),
    );
  });

  it("answers a frame before any catalogue with nothing and no image work", () => {
    const engine = new RecognitionEngine(cv);
    const frame = frameOf([]);
    expect(engine.detect(frameRecord(frame.rgba, width, height))).toEqual({
      matches: [],
      candidates: 0,
    });
  });

  it("keeps artworks without contrast out, so nothing is ever found", () => {
    const flat = { ...toCatalogItem(target), palette: ["#808080", "#818181", "#828282"] };
    const engine = new RecognitionEngine(cv);
    engine.setCatalog(catalogOf([flat]));
    expect(engine.templateCount).toBe(0);
    const frame = frameOf([
      { artwork: target, corners: placeBadge({ cx: 300, cy: 230, size: 150 }) },
    ]);
    expect(engine.detect(frameRecord(frame.rgba, width, height)).matches).toEqual([]);
  });

  it("counts landmarks that coincide across artworks once", () => {
    const one = new RecognitionEngine(cv);
    one.setCatalog(catalogOf([toCatalogItem(target)]));
    const twice = new RecognitionEngine(cv);
    twice.setCatalog(catalogOf([toCatalogItem(target), { ...toCatalogItem(target), id: "other" }]));
    expect(twice.landmarkCount).toBe(one.landmarkCount);
  });
});

describe("time limits", () => {
  const corners = placeBadge({ cx: 300, cy: 230, size: 150 });
  const frame = frameOf([{ artwork: target, corners }]);

  /** A clock that reads 0 at the start of detection and `later` from then on. */
  const jumpingClock = (later: number) => {
    let calls = 0;
    return () => (calls++ === 0 ? 0 : later);
  };

  it("evaluates nothing in identify mode once 1,800 ms have passed", () => {
    const result = engineWith(jumpingClock(1801)).detect(frameRecord(frame.rgba, width, height));
    expect(result).toEqual({ matches: [], candidates: 0 });
  });

  it("stops the first pass after the quad that passed 1,200 ms", () => {
    const result = engineWith(jumpingClock(1201)).detect(frameRecord(frame.rgba, width, height));
    const untimed = engineWith(() => 0).detect(frameRecord(frame.rgba, width, height));
    expect(result.candidates).toBeLessThan(untimed.candidates);
  });

  it("applies no limit in track mode", () => {
    const engine = engineWith(() => 0);
    const found = engine.detect(frameRecord(frame.rgba, width, height)).matches[0]!;
    const tracks = [
      {
        ...found,
        streamEpoch: "e",
        frameId: 1,
        mediaTimeMs: 0,
        capturedAt: 0,
        frameWidth: width,
        frameHeight: height,
        trackId: 1,
      },
    ];
    const late = engineWith(jumpingClock(5000));
    expect(late.detect(frameRecord(frame.rgba, width, height), tracks).matches).toHaveLength(1);
  });
});

describe("track", () => {
  it("gives no observations and no candidates without tracks", () => {
    const frame = frameOf([]);
    expect(engineWith().detect(frameRecord(frame.rgba, width, height), [])).toEqual({
      matches: [],
      candidates: 0,
    });
  });

  it("follows a badge that moved a little, and only that badge", () => {
    const before = frameOf([
      { artwork: target, corners: placeBadge({ cx: 300, cy: 230, size: 150 }) },
    ]);
    const engine = engineWith();
    const found = engine.detect(frameRecord(before.rgba, width, height)).matches[0]!;
    const moved = placeBadge({ cx: 306, cy: 226, size: 152, angleDeg: 3 });
    const after = frameOf([{ artwork: target, corners: moved }]);
    const track = {
      ...found,
      streamEpoch: "e",
      frameId: 1,
      mediaTimeMs: 0,
      capturedAt: 0,
      frameWidth: width,
      frameHeight: height,
      trackId: 4,
    };
    const { matches } = engine.detect(frameRecord(after.rgba, width, height), [track]);
    expect(matches).toHaveLength(1);
    expectCorners(matches[0]!.corners, after.corners[0]!);
    const wrong = { ...track, marquelleId: artworks[0]!.id };
    expect(engine.detect(frameRecord(after.rgba, width, height), [wrong]).matches).toEqual([]);
  });
});
