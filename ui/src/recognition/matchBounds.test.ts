// @vitest-environment node
// The matching leaves out templates by bounds on their scores. These cases
// hold the bounds to what they promise (never below the value they bound,
// on catalogues the bounds explain well and on ones they explain badly)
// and the whole matching to the plain reading of its rules (and, told of a
// floor below which its answer is of no use, to what it promises then), on
// the patches that recognition meets: every quad that the search lists in frames of
// the bench's 1,025-badge catalogue, the local search's tries around a
// badge, and a table of hard cases.
import { beforeAll, describe, expect, it, vi } from "vitest";
import {
  describePatch,
  edgesLength,
  edgesOffset,
  renderArtwork,
  rotations,
  scoreDescriptors,
  turnPatch,
} from "./descriptors";
import { edgeBound, edgeProjection, projectEdges } from "./edgeBasis";
import { RecognitionEngine } from "./engine";
import { centroid, scaleShift } from "./geometry";
import { referenceMatch } from "./matchReference";
import type { CvMat, OpenCv } from "./openCv";
import { preparePatch, preparedPatch, scoreBound, structureBound } from "./scoreBounds";
import {
  buildTemplates,
  coarseLength,
  isAccepted,
  keepsStrongContrasts,
  matchPatch,
  recolourTemplate,
  type TemplateStore,
} from "./templates";
import {
  benchScene,
  makeArtworks,
  makeFrame,
  placeBadge,
  seededRandom,
  swapLightAndDark,
  toCatalogItem,
} from "./testFixtures";
import { catalogOf, loadOpenCv } from "./testSupport";
import type { CatalogItem, Match, Quad } from "./types";

vi.setConfig({ testTimeout: 300_000 });

let cv: OpenCv;
beforeAll(async () => {
  ({ cv } = await loadOpenCv());
}, 60_000);

/** Artworks of square cells of `cell` pixels in random entries of a palette of `colours`. */
function blockArtworks(count: number, colours: number, cell: number, seed: number): CatalogItem[] {
  const random = seededRandom(seed);
  return Array.from({ length: count }, (_, n) => {
    const palette = Array.from(
      { length: colours },
      () =>
        "#" +
        Array.from({ length: 3 }, () =>
          Math.floor(random() * 256)
            .toString(16)
            .padStart(2, "0"),
        )
          .join("")
          .toUpperCase(),
    );
    // Cells that do not divide the side leave a narrower last row and column.
    const side = Math.ceil(64 / cell);
    const cells = Array.from({ length: side * side }, () => Math.floor(random() * colours));
    const pixels = new Uint8Array(4096);
    for (let i = 0; i < 4096; i += 1) {
      pixels[i] = cells[Math.floor((i >> 6) / cell) * side + Math.floor((i & 63) / cell)]!;
    }
    return { id: `block-${seed}-${n}`, version: "c".repeat(64), palette, pixels };
  });
}

/** The quads of `rgba` that the search lists, and tries around `truth` as the local search makes them. */
function framePatches(
  engine: RecognitionEngine,
  rgba: Uint8Array,
  width: number,
  height: number,
  truth?: Quad,
) {
  const image: CvMat = new cv.Mat(height, width, cv.CV_8UC4);
  const grey: CvMat = new cv.Mat();
  try {
    image.data.set(rgba);
    cv.cvtColor(image, grey, cv.COLOR_RGBA2GRAY);
    cv.GaussianBlur(grey, grey, new cv.Size(3, 3), 0, 0, cv.BORDER_DEFAULT);
    const quads: Quad[] = engine.findQuads(grey, width, height);
    if (truth) {
      const c = centroid(truth);
      for (const s of [0.88, 0.94, 1, 1.06]) {
        for (const dx of [-0.06, 0, 0.06]) {
          for (const dy of [-0.06, 0, 0.06])
            quads.push(scaleShift(truth, c, s, dx * 150, dy * 120) as Quad);
        }
      }
    }
    return quads.map((quad) => engine.rectify(image, quad));
  } finally {
    image.delete();
    grey.delete();
  }
}

/** The full score of template `t` at rotation `k` as the rules give it: plain, or recoloured when that helps. */
function pairScore(patch: Uint8Array, store: TemplateStore, k: 0 | 1 | 2 | 3, t: number): number {
  const d = describePatch(patch, k);
  const template = store.vectors.subarray(t * 2048, (t + 1) * 2048);
  let score = scoreDescriptors(d.vector, d.contrast, template, store.contrasts[t]!);
  const recoloured = recolourTemplate(turnPatch(patch, k), store, t);
  if (recoloured) {
    const r = scoreDescriptors(
      d.vector,
      d.contrast,
      recoloured.vector.slice(),
      recoloured.contrast,
    );
    if (score < 0.95) score = Math.max(score, r);
  }
  return score;
}

/** Checks both bounds of every template at every rotation against the values they bound. */
function expectBoundsHold(patches: Uint8Array[], store: TemplateStore): number {
  const prepared = preparedPatch();
  const projection = edgeProjection();
  const coarse = new Float32Array(coarseLength);
  let bounded = 0;
  for (const patch of patches) {
    preparePatch(
      patch,
      rotations.map((k) => describePatch(patch, k).vector),
      prepared,
    );
    for (const k of rotations) {
      const d = describePatch(patch, k);
      if (d.contrast < 6) continue;
      // The edges bound against the plain dot product of the inner edge cells.
      let at = 64;
      for (let row = 1; row < 15; row += 1) {
        coarse.set(
          d.vector.subarray(edgesOffset + (row * 16 + 1) * 2, edgesOffset + (row * 16 + 15) * 2),
          at,
        );
        at += 28;
      }
      projectEdges(store.edgeBasis, coarse, 64, projection);
      for (let t = 0; t < store.count; t += 1) {
        let edges = 0;
        for (let i = 0; i < edgesLength; i += 1)
          edges += d.vector[edgesOffset + i]! * store.vectors[t * 2048 + edgesOffset + i]!;
        expect(edgeBound(store.edgeBasis, t, projection)).toBeGreaterThanOrEqual(edges);
        const bound = scoreBound(
          store.shapes,
          t,
          k,
          store.paletteSizes[t]!,
          store.colours,
          prepared,
          store.vectors,
          t * 2048,
          (template, means, counts) => keepsStrongContrasts(store, template, means, counts),
        );
        if (bound !== Infinity) bounded += 1;
        expect(bound).toBeGreaterThanOrEqual(pairScore(patch, store, k, t));
        // The first look, which orders the pairs, is never below the whole bound.
        const firstLook = structureBound(
          store.shapes,
          t,
          k,
          store.paletteSizes[t]!,
          store.colours,
          prepared,
          (template, means, counts) => keepsStrongContrasts(store, template, means, counts),
          1,
        );
        expect(firstLook).toBeGreaterThanOrEqual(bound);
      }
    }
  }
  return bounded;
}

describe("score bounds", () => {
  const width = 320;
  const height = 240;

  it.each([
    ["generated badges", makeArtworks(24, { seed: 31 }).map(toCatalogItem)],
    ["two-colour badges", makeArtworks(12, { seed: 32, colours: 2 }).map(toCatalogItem)],
    ["sixteen-colour badges", makeArtworks(12, { seed: 33, colours: 16 }).map(toCatalogItem)],
    // Blocks of 4 pixels straddle every grid's cells and leave the edges basis little to explain with.
    ["4-pixel blocks in 5 colours", blockArtworks(16, 5, 4, 34)],
    ["2-pixel blocks in 16 colours", blockArtworks(8, 16, 2, 35)],
    // Odd block sides put area boundaries inside the fields' 2 x 2 cells.
    ["3-pixel blocks in 4 colours", blockArtworks(12, 4, 3, 36)],
    ["5-pixel blocks in 3 colours", blockArtworks(12, 3, 5, 37)],
  ])("never fall below what they bound: %s", (_name, items) => {
    const store = buildTemplates(items);
    const engine = new RecognitionEngine(cv);
    engine.setCatalog(catalogOf(items));
    const shown = items[2]!;
    const corners = placeBadge({ cx: 160, cy: 120, size: 110, angleDeg: 35, tilt: 0.15 });
    const frame = makeFrame({
      width,
      height,
      seed: 9,
      badges: [
        {
          artwork: { ...shown, pixels: Array.from(shown.pixels) },
          corners,
          shift: [20, -10, 5],
        },
      ],
    });
    const patches = framePatches(engine, frame.rgba, width, height, frame.corners[0] as Quad).slice(
      -12,
    );
    // The artworks themselves, turned, reach the top of every bound.
    patches.push(renderArtwork(shown), turnPatch(renderArtwork(items[5]!), 3));
    const bounded = expectBoundsHold(patches, store);
    // The score bounds do take part (not Infinity) for these catalogues.
    expect(bounded).toBeGreaterThan(0);
  });

  it.each([
    ["generated badges", makeArtworks(4, { seed: 38 }).map(toCatalogItem)],
    ["3-pixel blocks in 4 colours", blockArtworks(4, 4, 3, 39)],
    ["7-pixel blocks in 6 colours", blockArtworks(4, 6, 7, 40)],
  ])("come close to the score of a template's own painting at every turn: %s", (_name, items) => {
    // A bound that read the patch's fields at the wrong place could still
    // lie above the value; against the template's own painting, seen
    // upright at each rotation, it must come within its margins of 1.
    const store = buildTemplates(items);
    const prepared = preparedPatch();
    for (let t = 0; t < store.count; t += 1) {
      for (const k of rotations) {
        const patch = turnPatch(renderArtwork(items[t]!), ((4 - k) % 4) as 0 | 1 | 2 | 3);
        preparePatch(
          patch,
          rotations.map((j) => describePatch(patch, j).vector),
          prepared,
        );
        const bound = scoreBound(
          store.shapes,
          t,
          k,
          store.paletteSizes[t]!,
          store.colours,
          prepared,
          store.vectors,
          t * 2048,
          (template, means, counts) => keepsStrongContrasts(store, template, means, counts),
        );
        const score = pairScore(patch, store, k, t);
        expect(score).toBeGreaterThan(0.999);
        expect(bound).toBeGreaterThanOrEqual(score);
        expect(bound).toBeLessThan(score + 0.01);
      }
    }
  });
});

/** A patch of gray `left` in its left half and gray `right` in its right. */
function twoGrays(left: number, right: number): Uint8Array {
  const patch = new Uint8Array(16384);
  for (let i = 0; i < 4096; i += 1) {
    const v = (i & 63) < 32 ? left : right;
    patch.set([v, v, v, 255], i * 4);
  }
  return patch;
}

/**
 * Holds the matching told of a floor to what it promises: with the plain
 * answer `expected` scoring at least the floor, the same template and
 * score and the same acceptance; below the floor, nothing or that answer.
 */
function expectFloorsKeep(patch: Uint8Array, store: TemplateStore, expected: Match | null): void {
  const floors = [0.3, 0.52, 0.7, 0.86, 0.95];
  if (expected !== null) floors.push(expected.score, expected.score + 1e-12);
  for (const floor of floors) {
    const found = matchPatch(patch, store, floor);
    if (expected === null || expected.score < floor) {
      if (found !== null) expect(found).toEqual(expected);
      continue;
    }
    expect(found).not.toBeNull();
    expect({ id: found!.id, version: found!.version, score: found!.score }).toEqual({
      id: expected.id,
      version: expected.version,
      score: expected.score,
    });
    expect(isAccepted(found)).toBe(isAccepted(expected));
    if (found!.margin !== expected.margin) expect(found!.margin).toBeGreaterThan(0.06);
  }
}

describe("matchPatch with bounds against the plain reading", () => {
  it("gives the same answers on the bench's frames with 1,025 badges", () => {
    const width = 640;
    const height = 480;
    const items = makeArtworks(1025, { seed: 20261213 }).map(toCatalogItem);
    const store = buildTemplates(items);
    const engine = new RecognitionEngine(cv);
    engine.setCatalog(catalogOf(items));
    const shown = makeArtworks(1, { seed: 20261213 })[0]!;
    let accepted = 0;
    let ambiguousOrNone = 0;
    let compared = 0;
    for (const n of [0, 3, 1000]) {
      const frame = benchScene(n, shown, width, height);
      const truth = n < 1000 ? (frame.corners[0] as Quad) : undefined;
      for (const patch of framePatches(engine, frame.rgba, width, height, truth)) {
        const expected = referenceMatch(patch, store);
        const found = matchPatch(patch, store);
        expect(found).toEqual(expected);
        expectFloorsKeep(patch, store, expected);
        compared += 1;
        if (isAccepted(expected)) accepted += 1;
        if (expected === null) ambiguousOrNone += 1;
      }
    }
    // The frames hold recognised badges, rejected patches and everything between.
    expect(compared).toBeGreaterThan(100);
    expect(accepted).toBeGreaterThan(0);
    expect(ambiguousOrNone).toBeGreaterThan(0);
  });

  const base = makeArtworks(6, { seed: 41 });
  const items = base.map(toCatalogItem);
  /** The catalogue with `extra` items after the first six. */
  const withExtra = (extra: CatalogItem[]) => [...items, ...extra];
  const copy = (item: CatalogItem, id: string, palette = item.palette): CatalogItem => ({
    ...item,
    id,
    palette,
  });
  const swapped = toCatalogItem(swapLightAndDark(base[0]!));

  it.each<[string, CatalogItem[], Uint8Array]>([
    [
      "an exact copy of a badge, which ties and keeps the first",
      withExtra([copy(items[0]!, "copy-0")]),
      renderArtwork(items[0]!),
    ],
    [
      "a copy differing in one dark shade only",
      withExtra([copy(items[1]!, "shade-1", ["#000000", ...items[1]!.palette.slice(1)])]),
      turnPatch(renderArtwork(items[1]!), 2),
    ],
    [
      "the dark-for-light swap of a badge, which the recolour refuses",
      withExtra([{ ...swapped, id: "swap-0" }]),
      renderArtwork(items[0]!),
    ],
    [
      "a badge painted in other colours, which the recolour restores",
      items,
      renderArtwork({ ...items[3]!, palette: ["#102040", "#F0E060", "#60F0A0"] }),
    ],
    [
      "a two-colour catalogue",
      makeArtworks(8, { seed: 42, colours: 2 }).map(toCatalogItem),
      renderArtwork(makeArtworks(8, { seed: 42, colours: 2 }).map(toCatalogItem)[4]!),
    ],
    [
      "sixteen colours in 4-pixel blocks",
      blockArtworks(10, 16, 4, 43),
      turnPatch(renderArtwork(blockArtworks(10, 16, 4, 43)[7]!), 1),
    ],
    ["a single template", items.slice(0, 1), renderArtwork(items[0]!)],
    ["a badge not in the catalogue", items.slice(1), renderArtwork(items[0]!)],
    ["a flat patch", items, new Uint8Array(16384).fill(128)],
    // Grays 12 apart over halves: a luma deviation of 6, the least contrast
    // itself, where each turn's own luma totals decide.
    ["a patch whose contrast is the least one", items, twoGrays(100, 112)],
  ])("gives the same answer for %s", (_name, catalogue, patch) => {
    const store = buildTemplates(catalogue);
    const expected = referenceMatch(patch, store);
    expect(matchPatch(patch, store)).toEqual(expected);
    expectFloorsKeep(patch, store, expected);
  });

  it("gives the same answers on a catalogue of near copies, up to and past ambiguity", () => {
    for (const n of [2, 11, 12, 13, 14, 30]) {
      const store = buildTemplates(
        Array.from({ length: n }, (_, i) =>
          copy(
            items[2]!,
            `near-${i}`,
            items[2]!.palette.map((text, entry) =>
              entry === 1 ? `#${(0xc0a080 + i * 3).toString(16).toUpperCase()}` : text,
            ),
          ),
        ),
      );
      for (const k of rotations) {
        const patch = turnPatch(renderArtwork(items[2]!), k);
        const expected = referenceMatch(patch, store);
        expect(matchPatch(patch, store)).toEqual(expected);
        expectFloorsKeep(patch, store, expected);
      }
    }
  });
});
