// @vitest-environment node
import { beforeAll, describe, expect, it, vi } from "vitest";
import { contourArea, RecognitionEngine } from "./engine";
import { matchPatch } from "./templates";
import { contourWords, type OpenCv } from "./openCv";
import { catalogOf, frameRecord, loadOpenCv } from "./testSupport";
import {
  benchScene,
  makeArtworks,
  makeFrame,
  placeBadge,
  swapLightAndDark,
  toCatalogItem,
  type PlacedBadge,
} from "./testFixtures";
import type { Observation, Point, Quad } from "./types";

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

  it("keeps a badge that slowly turns and tilts, the frame following its corners", () => {
    const engine = engineWith();
    const at = (n: number) =>
      placeBadge({ cx: 320 + n, cy: 240, size: 150, angleDeg: 0.8 * n, tilt: 0.12 - 0.004 * n });
    const first = frameOf([{ artwork: target, corners: at(0) }], 1);
    let seen = engine.detect(frameRecord(first.rgba, width, height)).matches[0]!;
    const scores: number[] = [];
    for (let n = 1; n <= 40; n += 1) {
      const frame = frameOf([{ artwork: target, corners: at(n) }], n + 1);
      const track = { ...seen, streamEpoch: "e", frameId: n, mediaTimeMs: 0, capturedAt: 0 };
      const { matches } = engine.detect(frameRecord(frame.rgba, width, height), [
        { ...track, frameWidth: width, frameHeight: height, trackId: 1 },
      ]);
      expect(matches, `frame ${n}, scores so far ${scores.join(" ")}`).toHaveLength(1);
      seen = matches[0]!;
      scores.push(Number(seen.matchScore.toFixed(3)));
    }
    expectCorners(seen.corners, at(40));
  });
});

describe("the search's own arithmetic against OpenCV's", () => {
  /** OpenCV's contourArea of integer points (x, y pairs). */
  const cvArea = (values: number[]) => {
    const mat = cv.matFromArray(values.length / 2, 1, cv.CV_32SC2, values);
    try {
      return cv.contourArea(mat);
    } finally {
      mat.delete();
    }
  };

  it.each<[string, number[]]>([
    ["a square, clockwise on screen", [10, 10, 60, 10, 60, 60, 10, 60]],
    ["the same square the other way round", [10, 10, 10, 60, 60, 60, 60, 10]],
    ["a thin sliver", [0, 0, 1279, 1, 1279, 2, 0, 1]],
    ["a concave outline", [0, 0, 40, 0, 40, 40, 30, 40, 30, 10, 0, 10]],
    ["a triangle at the far corner of the largest sample", [1279, 1279, 0, 1279, 1279, 0]],
    ["two points", [5, 5, 90, 30]],
    ["one point", [7, 9]],
  ])("gives a contour's area to the last bit: %s", (_name, values) => {
    // OpenCV's runtime answers the unsigned area, as the search uses it.
    expect(Math.abs(contourArea(Int32Array.from(values), values.length / 2))).toBe(cvArea(values));
  });

  it("gives every contour of a noisy frame the area OpenCV gives it", () => {
    const frame = frameOf([
      { artwork: target, corners: placeBadge({ cx: 300, cy: 230, size: 150, tilt: 0.2 }) },
    ]);
    const image = new cv.Mat(height, width, cv.CV_8UC4);
    const grey = new cv.Mat();
    const edges = new cv.Mat();
    const contours = new cv.MatVector();
    const hierarchy = new cv.Mat();
    try {
      image.data.set(frame.rgba);
      cv.cvtColor(image, grey, cv.COLOR_RGBA2GRAY);
      cv.Canny(grey, edges, 15, 45);
      cv.findContours(edges, contours, hierarchy, cv.RETR_LIST, cv.CHAIN_APPROX_SIMPLE);
      expect(contours.size()).toBeGreaterThan(1000);
      const inMemory = contourWords(cv, contours);
      expect(inMemory).not.toBeNull();
      const differing: number[] = [];
      for (let i = 0; i < contours.size(); i += 1) {
        const contour = contours.get(i);
        const area = Math.abs(contourArea(contour.data32S, contour.rows));
        const read = Math.abs(
          contourArea(inMemory!.words(), inMemory!.rows(i), inMemory!.pointsAt(i)),
        );
        if (area !== cv.contourArea(contour) || read !== area) differing.push(i);
        contour.delete();
      }
      expect(differing).toEqual([]);
    } finally {
      for (const mat of [image, grey, edges, contours, hierarchy]) mat.delete();
    }
  });

  it("lists the same quads when the runtime's memory cannot be read as when it can", () => {
    // Without its memory views the runtime hands out each contour through
    // its accessor alone, as any runtime whose layout is not confirmed does.
    const withoutMemory = new Proxy(cv, {
      get: (runtime, key): unknown => (key === "HEAP32" ? undefined : Reflect.get(runtime, key)),
    });
    const grey = new cv.Mat(height, width, cv.CV_8UC1);
    try {
      for (const n of [0, 1, 1000]) {
        const scene = benchScene(n, target, width, height);
        const image = new cv.Mat(height, width, cv.CV_8UC4);
        image.data.set(scene.rgba);
        cv.cvtColor(image, grey, cv.COLOR_RGBA2GRAY);
        image.delete();
        const quads = new RecognitionEngine(cv).findQuads(grey, width, height);
        expect(quads.length).toBeGreaterThan(0);
        expect(new RecognitionEngine(withoutMemory).findQuads(grey, width, height)).toEqual(quads);
      }
    } finally {
      grey.delete();
    }
  });

  it("reads no contour list whose layout the runtime's accessor does not confirm", () => {
    const contours = new cv.MatVector();
    try {
      // An empty list, and a list whose binding hides where it lies.
      expect(contourWords(cv, contours)).toBeNull();
      const hidden = { size: () => 1, get: () => cv.matFromArray(1, 1, cv.CV_32SC2, [1, 2]) };
      expect(contourWords(cv, hidden as unknown as typeof contours)).toBeNull();
    } finally {
      contours.delete();
    }
  });

  /** The patch of `corners` warped with matrices of its own, as each quad once was. */
  const plainWarp = (image: ReturnType<typeof imageOf>, corners: Quad) => {
    const from = cv.matFromArray(
      4,
      1,
      cv.CV_32FC2,
      corners.flatMap((p) => [p.x, p.y]),
    );
    const to = cv.matFromArray(4, 1, cv.CV_32FC2, [0, 0, 63, 0, 63, 63, 0, 63]);
    const transform = cv.getPerspectiveTransform(from, to);
    const patch = new cv.Mat();
    try {
      cv.warpPerspective(
        image,
        patch,
        transform,
        new cv.Size(64, 64),
        cv.INTER_LINEAR,
        cv.BORDER_REPLICATE,
        new cv.Scalar(),
      );
      return new Uint8Array(patch.data);
    } finally {
      for (const mat of [from, to, transform, patch]) mat.delete();
    }
  };
  const imageOf = (rgba: Uint8Array) => {
    const image = new cv.Mat(height, width, cv.CV_8UC4);
    image.data.set(rgba);
    return image;
  };

  it("rectifies quads one after another as fresh matrices per quad do, byte for byte", () => {
    const frame = frameOf([
      { artwork: target, corners: placeBadge({ cx: 300, cy: 230, size: 150, angleDeg: 20 }) },
    ]);
    const image = imageOf(frame.rgba);
    const quads: Quad[] = [
      placeBadge({ cx: 300, cy: 230, size: 150, angleDeg: 20 }) as Quad,
      placeBadge({ cx: 310.25, cy: 221.75, size: 97.5, angleDeg: 200, tilt: 0.3 }) as Quad,
      // Past the frame's edges: the border is replicated.
      [
        { x: 0, y: 0 },
        { x: 639, y: 0 },
        { x: 639, y: 479 },
        { x: 0, y: 479 },
      ],
      [
        { x: 600.5, y: 440.5 },
        { x: 639.9, y: 445 },
        { x: 639, y: 479.9 },
        { x: 598, y: 479 },
      ],
    ];
    try {
      const engine = engineWith();
      const patches = quads.map((quad) => engine.rectify(image, quad));
      quads.forEach((quad, i) => expect(patches[i]).toEqual(plainWarp(image, quad)));
    } finally {
      image.delete();
    }
  });
});

describe("the same answers as matching every patch in full", () => {
  // The engine tells the matching below which score a patch's match is of
  // no use to it (it would neither be refined nor replace a better try),
  // and the matching then leaves out what cannot reach that. Detection
  // must come out the same to the last bit as with every patch matched in
  // full: on the bench's frames with its 1,025 badges, in identify and in
  // track mode, with WebAssembly's vector instructions and without.
  const items = makeArtworks(1025, { seed: 20261213 }).map(toCatalogItem);
  const shown = makeArtworks(1, { seed: 20261213 })[0]!;
  /** The bench's frame n: its badge drifting a little from frame to frame, none from 1,000 on. */
  const benchFrame = (n: number) =>
    frameRecord(benchScene(n, shown, width, height).rgba, width, height);

  const asTracks = (matches: ReturnType<RecognitionEngine["detect"]>["matches"]) =>
    matches.map((m, i): Observation => ({
      ...m,
      streamEpoch: "e",
      frameId: 1,
      mediaTimeMs: 0,
      capturedAt: 0,
      frameWidth: width,
      frameHeight: height,
      trackId: i + 1,
    }));

  /** What `engine` detects in the bench's identify frames and in a track frame after them. */
  const detections = (engine: { detect: RecognitionEngine["detect"] }) => {
    const identified = [0, 1, 1000].map((n) => engine.detect(benchFrame(n)));
    const tracked = engine.detect(benchFrame(2), asTracks(identified[1]!.matches));
    return [...identified, tracked];
  };

  it("with the bench's catalogue and frames", async () => {
    const full = new RecognitionEngine(
      cv,
      () => 0,
      (patch, templates) => matchPatch(patch, templates),
    );
    full.setCatalog(catalogOf(items));
    const expected = detections(full);
    // The frames hold a badge that is found and one frame without.
    expect(expected[0]!.matches).toHaveLength(1);
    expect(expected[2]!.matches).toEqual([]);
    expect(expected[3]!.matches).toHaveLength(1);

    const engine = new RecognitionEngine(cv, () => 0);
    engine.setCatalog(catalogOf(items));
    expect(detections(engine)).toEqual(expected);

    // The same modules loaded afresh in an engine whose WebAssembly has no
    // vector instructions: the coarse ranking runs its plain loops.
    const validate = WebAssembly.validate.bind(WebAssembly);
    vi.resetModules();
    const ownModules = await (async () => {
      WebAssembly.validate = () => false;
      try {
        const own = await import("./engine");
        const plain = new own.RecognitionEngine(cv, () => 0);
        plain.setCatalog(catalogOf(items));
        const { buildTemplates } = await import("./templates");
        expect(buildTemplates(items.slice(0, 2)).kernel.vectorised).toBe(false);
        return plain;
      } finally {
        WebAssembly.validate = validate;
      }
    })();
    expect(detections(ownModules)).toEqual(expected);
  }, 600_000);
});
