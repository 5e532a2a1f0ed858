// @vitest-environment node
// The matching walks a packed coarse store and keeps only the leading
// templates; these cases hold it to a plain reading of the rules (every
// template scored coarsely on whole descriptors, a stable sort, fresh
// copies everywhere) on patches rectified from fixture frames.
import { beforeAll, describe, expect, it, vi } from "vitest";
import {
  colorOffset,
  completeTurn,
  describePatch,
  describeTurn,
  edgesLength,
  edgesOffset,
  gray16Offset,
  gray32Offset,
  gray8Offset,
  normalizeVector,
  rotations,
  type Rotation,
  startTurns,
  turnPatch,
} from "./descriptors";
import { RecognitionEngine } from "./engine";
import { centroid, scaleShift } from "./geometry";
import type { OpenCv } from "./openCv";
import { buildTemplates, matchPatch, recolourTemplate } from "./templates";
import {
  catalogItems,
  makeArtworks,
  makeFrame,
  placeBadge,
  toCatalogItem,
  type PlacedBadge,
} from "./testFixtures";
import { referenceMatch } from "./matchReference";
import { loadOpenCv } from "./testSupport";
import type { Quad } from "./types";

vi.setConfig({ testTimeout: 120_000 });

/** The descriptor of `patch` turned by `k`, walking each block's pixels. */
function referenceDescriptor(patch: Uint8Array, k: Rotation): Float32Array {
  const turned = turnPatch(patch, k);
  const luma = new Float32Array(4096);
  for (let i = 0; i < 4096; i += 1) {
    luma[i] = 0.299 * turned[i * 4]! + 0.587 * turned[i * 4 + 1]! + 0.114 * turned[i * 4 + 2]!;
  }
  const vector = new Float32Array(2048);
  const grid = (side: number, offset: number) => {
    const block = 64 / side;
    for (let gy = 0; gy < side; gy += 1) {
      for (let gx = 0; gx < side; gx += 1) {
        let sum = 0;
        for (let y = gy * block; y < (gy + 1) * block; y += 1) {
          for (let x = gx * block; x < (gx + 1) * block; x += 1) sum += luma[y * 64 + x]!;
        }
        vector[offset + gy * side + gx] = sum / (block * block);
      }
    }
    const raw = vector.slice(offset, offset + side * side);
    const cells = vector.subarray(offset, offset + side * side);
    const mean = cells.reduce((a, b) => a + b, 0) / cells.length;
    cells.forEach((v, i) => (cells[i] = v - mean));
    normalizeVector(cells);
    return raw;
  };
  grid(8, gray8Offset);
  const raw16 = grid(16, gray16Offset);
  grid(32, gray32Offset);
  for (let row = 1; row < 15; row += 1) {
    for (let column = 1; column < 15; column += 1) {
      const cell = row * 16 + column;
      vector[edgesOffset + cell * 2] = raw16[cell + 1]! - raw16[cell - 1]!;
      vector[edgesOffset + cell * 2 + 1] = raw16[cell + 16]! - raw16[cell - 16]!;
    }
  }
  normalizeVector(vector.subarray(edgesOffset, edgesOffset + edgesLength));
  for (let block = 0; block < 64; block += 1) {
    const sums = [0, 0, 0];
    for (let p = 0; p < 64; p += 1) {
      const at = (((block >> 3) * 8 + (p >> 3)) * 64 + (block & 7) * 8 + (p & 7)) * 4;
      for (let c = 0; c < 3; c += 1) sums[c] = sums[c]! + turned[at + c]!;
    }
    const means = sums.map((v) => v / 64);
    const total = means[0]! + means[1]! + means[2]!;
    means.forEach(
      (m, c) => (vector[colorOffset + block * 3 + c] = total <= 24 ? 1 / 3 : m / total),
    );
  }
  return vector;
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

  it("describes the patches as a walk over each block's pixels would, at each turn", () => {
    const patches = patchesAround(
      { artwork: artworks[9]!, gain: 1.3 },
      { angleDeg: 30, tilt: 0.2 },
    );
    for (const patch of patches.slice(0, 4)) {
      for (const k of rotations) {
        expect(describePatch(patch, k).vector).toEqual(referenceDescriptor(patch, k));
      }
    }
  });

  it("describes the four turns from one pass over the pixels, each to the last bit", () => {
    const patches = patchesAround(
      { artwork: artworks[6]!, shift: [-20, 15, 35] },
      { angleDeg: 160, tilt: 0.15 },
    );
    // The contrast as a walk over the turned patch's pixels adds it up.
    const walkedContrast = (patch: Uint8Array, k: Rotation) => {
      const turned = turnPatch(patch, k);
      let sum = 0;
      let squares = 0;
      for (let i = 0; i < 4096; i += 1) {
        const y = 0.299 * turned[i * 4]! + 0.587 * turned[i * 4 + 1]! + 0.114 * turned[i * 4 + 2]!;
        sum += y;
        squares += y * y;
      }
      const mean = sum / 4096;
      return Math.sqrt(Math.max(0, squares / 4096 - mean * mean));
    };
    for (const patch of patches.slice(0, 6)) {
      startTurns(patch);
      for (const k of rotations) {
        const d = describeTurn(k);
        expect(d.vector).toEqual(referenceDescriptor(patch, k));
        expect(d.contrast).toBe(walkedContrast(patch, k));
        // A turn described coarsely first and completed later comes out the same.
        const coarse = describeTurn(k, undefined, undefined, true);
        completeTurn(k, coarse.vector);
        expect(coarse.vector).toEqual(d.vector);
      }
    }
  });

  it("recolours a template exactly as painting it in the observed colours would", () => {
    const patch = patchesAround(
      { artwork: artworks[4]!, shift: [30, 10, -40] },
      { angleDeg: 0, tilt: 0 },
    )[2]!;
    const t = artworks.findIndex((a) => a === artworks[4]);
    const recoloured = recolourTemplate(patch, store, t);
    expect(recoloured).not.toBeNull();
    // The observed colour of each entry, truncated, painted over the template's layout.
    const painted = new Uint8Array(16384);
    const pixels = store.pixels.subarray(t * 4096, (t + 1) * 4096);
    for (let entry = 0; entry < store.paletteSizes[t]!; entry += 1) {
      const sums = [0, 0, 0];
      let n = 0;
      pixels.forEach((e, i) => {
        if (e !== entry) return;
        n += 1;
        for (let c = 0; c < 3; c += 1) sums[c] = sums[c]! + patch[i * 4 + c]!;
      });
      pixels.forEach((e, i) => {
        if (e !== entry) return;
        painted.set([...sums.map((v) => Math.trunc(v / n)), 255], i * 4);
      });
    }
    expect(recoloured!.vector).toEqual(referenceDescriptor(painted, 0));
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
