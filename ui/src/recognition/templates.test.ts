import { describe, expect, it } from "vitest";
import {
  describePatch,
  patchBytes,
  patchPixels,
  renderArtwork,
  rotations,
  scoreDescriptors,
  turnPatch,
} from "./descriptors";
import { buildTemplates, isAccepted, matchPatch } from "./templates";
import { catalogItems, makeArtworks, toCatalogItem } from "./testFixtures";
import type { CatalogItem } from "./types";

const version = "a".repeat(64);

/** A two-colour item from a 64 x 64 mask of 0 and 1. */
function twoColour(id: string, palette: [string, string], cell: (x: number, y: number) => number) {
  const pixels = new Uint8Array(patchPixels);
  for (let y = 0; y < 64; y += 1) for (let x = 0; x < 64; x += 1) pixels[y * 64 + x] = cell(x, y);
  return { id, version, palette: [...palette], pixels } satisfies CatalogItem;
}

// An asymmetric layout: an L of blocks and a bar, so its quarter turns differ.
const layout = (x: number, y: number) =>
  (x < 20 && y < 44) || (y > 44 && x < 56) || (x > 36 && x < 48 && y > 8 && y < 30) ? 0 : 1;

describe("descriptors", () => {
  it("gives a uniform patch no contrast, so it matches nothing", () => {
    const patch = new Uint8Array(patchBytes).fill(128);
    expect(describePatch(patch).contrast).toBeCloseTo(0, 4);
    const store = buildTemplates(catalogItems(3));
    expect(matchPatch(patch, store)).toBeNull();
  });

  it("refuses a patch of another size", () => {
    expect(() => describePatch(new Uint8Array(patchBytes - 4))).toThrow(
      "Marquelle patches must be 64 by 64.",
    );
  });

  it("counts a near-black colour block as neutral", () => {
    const patch = new Uint8Array(patchBytes);
    for (let i = 0; i < patchPixels; i += 1) {
      // Red 10, green 8, blue 6 sums to 24: neutral.
      patch.set([10, 8, 6, 255], i * 4);
    }
    const { vector } = describePatch(patch);
    expect(Array.from(vector.subarray(1856, 1859))).toEqual([1 / 3, 1 / 3, 1 / 3].map(Math.fround));
  });

  it.each<[string, (x: number, y: number) => number]>([
    ["past the palette", () => 2],
    ["in the last pixel only", (x, y) => (x === 63 && y === 63 ? 2 : layout(x, y))],
  ])("fails a palette index without a colour %s", (_name, cell) => {
    const item = twoColour("x", ["#000000", "#FFFFFF"], cell);
    expect(() => buildTemplates([item])).toThrow("Invalid Marquelle palette index.");
  });

  it("describes each template from its palette exactly as its painted artwork", () => {
    // Palettes of 2 to 16 colours, a near-black one and a flat one.
    const items = [
      ...[2, 3, 5, 8, 16].flatMap((colours, i) => catalogItems(4, 11 + i, colours)),
      twoColour("dark", ["#000000", "#0A0806"], layout),
      twoColour("flat", ["#808080", "#818181"], layout),
    ];
    const store = buildTemplates(items);
    const painted = items
      .map((item) => ({ item, d: describePatch(renderArtwork(item), 0) }))
      .filter(({ d }) => d.contrast >= 6);
    expect(store.count).toBe(painted.length);
    painted.forEach(({ item, d }, t) => {
      expect(store.ids[t]).toBe(item.id);
      expect(store.contrasts[t]).toBe(Math.fround(d.contrast));
      expect(store.vectors.subarray(t * 2048, (t + 1) * 2048)).toEqual(d.vector);
    });
  });
});

describe("matchPatch", () => {
  const items = catalogItems(5, 7);
  const store = buildTemplates(items);

  it("finds a rendered template with score 1 and full margin against itself alone", () => {
    const own = buildTemplates([items[0]!]);
    const match = matchPatch(renderArtwork(items[0]!), own);
    expect(match?.id).toBe(items[0]!.id);
    expect(match?.score).toBeCloseTo(1, 4);
    expect(match?.margin).toBeCloseTo(1, 4);
  });

  it.each(rotations)("finds each template turned by %i quarter turns", (k) => {
    for (const item of items) {
      const match = matchPatch(turnPatch(renderArtwork(item), k), store);
      expect(match?.id).toBe(item.id);
      expect(isAccepted(match)).toBe(true);
    }
  });

  it("keeps flat artworks out of the templates", () => {
    const flat = twoColour("flat", ["#808080", "#818181"], layout);
    expect(buildTemplates([flat]).count).toBe(0);
  });

  it("restores a recoloured layout's score and refuses its light-for-dark swap", () => {
    const template = twoColour("bw", ["#000000", "#FFFFFF"], layout);
    const tinted = twoColour("tint", ["#1A1A60", "#F0E890"], layout);
    const swapped = twoColour("swap", ["#FFFFFF", "#000000"], layout);
    const own = buildTemplates([template]);
    const t = own.vectors;
    const d = describePatch(renderArtwork(tinted));
    const plain = scoreDescriptors(d.vector, d.contrast, t, own.contrasts[0]!);
    expect(plain).toBeLessThan(0.95);
    const tintedMatch = matchPatch(renderArtwork(tinted), own);
    expect(tintedMatch!.score).toBeGreaterThan(plain);
    expect(tintedMatch!.score).toBeGreaterThan(0.99);
    const swappedMatch = matchPatch(renderArtwork(swapped), own);
    expect(swappedMatch === null || swappedMatch.score < 0.86).toBe(true);
  });

  it("calls a patch ambiguous when 13 templates score within 0.03 of the best, not with 12", () => {
    const base = twoColour("base", ["#000000", "#FFFFFF"], layout);
    // Copies that differ only in colour keep the same coarse (grey and edge) scores.
    const copies = (n: number) =>
      Array.from({ length: n }, (_, i) => ({
        ...base,
        id: `copy-${i}`,
        palette: ["#000000", `#FFFF${(255 - i).toString(16).toUpperCase()}`],
      }));
    const patch = renderArtwork(base);
    expect(matchPatch(patch, buildTemplates(copies(13)))).toBeNull();
    expect(matchPatch(patch, buildTemplates(copies(12)))).not.toBeNull();
  });
});

describe("isAccepted", () => {
  it.each([
    [0.9, 0.05, false],
    [0.86, 0.86, true],
    [0.85, 0.85, false],
    [0.99, 0.06, true],
  ])("score %f with margin %f: %s", (score, margin, accepted) => {
    expect(isAccepted({ id: "a", version, score, margin })).toBe(accepted);
  });
});

describe("the generated artworks", () => {
  it("score well apart from one another at every quarter turn", () => {
    const artworks = makeArtworks(12, { seed: 3 }).map(toCatalogItem);
    const described = artworks.map((item) =>
      rotations.map((k) => describePatch(turnPatch(renderArtwork(item), k))),
    );
    let worst = 0;
    for (let i = 0; i < artworks.length; i += 1) {
      const own = described[i]![0]!;
      for (let j = 0; j < artworks.length; j += 1) {
        if (j === i) continue;
        for (const other of described[j]!) {
          worst = Math.max(
            worst,
            scoreDescriptors(other.vector, other.contrast, own.vector, own.contrast),
          );
        }
      }
    }
    expect(worst).toBeLessThan(0.7);
  });

  it("are the same for the same seed", () => {
    expect(makeArtworks(2, { seed: 9 })).toEqual(makeArtworks(2, { seed: 9 }));
    expect(makeArtworks(1, { seed: 9 })[0]!.id).not.toBe(makeArtworks(1, { seed: 10 })[0]!.id);
  });
});
