// @vitest-environment node
// The matching walks a packed coarse store and keeps only the leading
// templates; these cases hold it to a plain reading of the rules (every
// template scored coarsely on whole descriptors, a stable sort, fresh
// copies everywhere) on patches rectified from fixture frames.
import { beforeAll, describe, expect, it, vi } from "vitest";
import {
  clampedDot,
  describePatch,
  edgesLength,
  edgesOffset,
  gray8Length,
  gray8Offset,
  minContrast,
  rotations,
  scoreDescriptors,
  turnPatch,
} from "./descriptors";
import { RecognitionEngine } from "./engine";
import { centroid, scaleShift } from "./geometry";
import type { OpenCv } from "./openCv";
import { buildTemplates, matchPatch, recolourTemplate, type TemplateStore } from "./templates";
import {
  catalogItems,
  makeArtworks,
  makeFrame,
  placeBadge,
  toCatalogItem,
  type PlacedBadge,
} from "./testFixtures";
import { loadOpenCv } from "./testSupport";
import type { Match, Quad } from "./types";

vi.setConfig({ testTimeout: 120_000 });

/** The match of `patch` computed the straightforward way. */
function referenceMatch(patch: Uint8Array, store: TemplateStore): Match | null {
  const best = new Array<number>(store.count).fill(0);
  for (const k of rotations) {
    const d = describePatch(patch, k);
    if (d.contrast < minContrast) return null;
    const template = (t: number) =>
      store.vectors.subarray(t * d.vector.length, (t + 1) * d.vector.length);
    const coarse = Array.from({ length: store.count }, (_, t) => ({
      t,
      score: Math.max(
        clampedDot(d.vector, template(t), gray8Length, gray8Offset, gray8Offset),
        clampedDot(d.vector, template(t), edgesLength, edgesOffset, edgesOffset),
      ),
    }))
      .filter((c) => c.score >= 0.45)
      .sort((a, b) => b.score - a.score);
    if (coarse.length > 12 && coarse[12]!.score >= coarse[0]!.score - 0.03) return null;
    for (const { t } of coarse.slice(0, 12)) {
      let score = scoreDescriptors(d.vector, d.contrast, template(t), store.contrasts[t]!);
      if (score < 0.95) {
        const recoloured = recolourTemplate(turnPatch(patch, k), store, t);
        if (recoloured) {
          const r = { vector: recoloured.vector.slice(), contrast: recoloured.contrast };
          score = Math.max(score, scoreDescriptors(d.vector, d.contrast, r.vector, r.contrast));
        }
      }
      if (score > best[t]!) best[t] = score;
    }
  }
  const ranked = best
    .map((score, t) => ({ score, t }))
    .filter((b) => b.score > 0)
    .sort((a, b) => b.score - a.score);
  if (ranked.length === 0) return null;
  const [first, second] = ranked;
  return {
    id: store.ids[first!.t]!,
    version: store.versions[first!.t]!,
    score: first!.score,
    margin: first!.score - (second?.score ?? 0),
  };
}

let cv: OpenCv;
beforeAll(async () => {
  ({ cv } = await loadOpenCv());
}, 60_000);

const width = 320;
const height = 240;

/**
 * Patches of a frame around a badge: its true quad scaled and shifted over
 * a grid, so that the matches run from exact to poor, plus a quad of the
 * plain background.
 */
function patchesAround(
  badge: Omit<PlacedBadge, "corners">,
  placement: { angleDeg: number; tilt: number },
): Uint8Array[] {
  const corners = placeBadge({ cx: 150, cy: 120, size: 110, ...placement });
  const frame = makeFrame({ width, height, seed: 11, badges: [{ ...badge, corners }] });
  const image = new cv.Mat(height, width, cv.CV_8UC4);
  try {
    image.data.set(frame.rgba);
    const engine = new RecognitionEngine(cv);
    const truth = frame.corners[0] as Quad;
    const c = centroid(truth);
    const quads: Quad[] = [];
    for (const s of [0.7, 0.94, 1, 1.1]) {
      for (const shift of [-8, 0, 8]) quads.push(scaleShift(truth, c, s, shift, -shift) as Quad);
    }
    quads.push([
      { x: 250, y: 10 },
      { x: 310, y: 12 },
      { x: 308, y: 70 },
      { x: 252, y: 68 },
    ]);
    return quads.map((quad) => engine.rectify(image, quad));
  } finally {
    image.delete();
  }
}

describe("matchPatch against the plain reading", () => {
  const artworks = makeArtworks(1025, { seed: 5 });
  const store = buildTemplates(artworks.map(toCatalogItem));

  it.each([
    ["flat", { artwork: artworks[1]! }, { angleDeg: 0, tilt: 0 }],
    ["turned in perspective", { artwork: artworks[600]! }, { angleDeg: 110, tilt: 0.25 }],
    [
      "colour-shifted",
      { artwork: artworks[1024]!, shift: [40, -10, -30] as [number, number, number] },
      { angleDeg: 265, tilt: 0 },
    ],
    ["darkened", { artwork: artworks[7]!, gain: 0.7 }, { angleDeg: 190, tilt: 0.1 }],
  ])("gives the same match, score and margin for a badge %s", (_name, badge, placement) => {
    const patches = patchesAround(badge, placement);
    let found = 0;
    for (const patch of patches) {
      const expected = referenceMatch(patch, store);
      expect(matchPatch(patch, store)).toEqual(expected);
      if (expected?.id === badge.artwork.id) found += 1;
    }
    // The grid reaches the badge itself, not only near misses.
    expect(found).toBeGreaterThan(0);
  });

  it("agrees on a catalogue of near copies, where the ranking decides", () => {
    // Items that share one layout tie on coarse scores; a thirteenth copy makes the patch ambiguous.
    const [base] = catalogItems(1, 3);
    const copies = (n: number) =>
      buildTemplates(
        Array.from({ length: n }, (_, i) => ({
          ...base!,
          id: `copy-${i}`,
          palette: base!.palette.map((text, entry) =>
            entry === 0 ? `#${(0x202020 + i).toString(16)}` : text,
          ),
        })),
      );
    const patch = turnPatch(
      new Uint8Array(
        patchesAround({ artwork: makeArtworks(1, { seed: 3 })[0]! }, { angleDeg: 0, tilt: 0 })[2]!,
      ),
      1,
    );
    for (const n of [2, 12, 13, 14]) {
      const own = copies(n);
      expect(matchPatch(patch, own)).toEqual(referenceMatch(patch, own));
    }
  });
});
