// @vitest-environment node
// The coarse ranking's first look at the catalogue (the patch's edges
// projected on the catalogue's basis, then every template's gray8 product
// and edges bound) runs in WebAssembly's vector instructions where the
// engine has them. Its values must be the plain code's to the last bit (the ranking compares them with each
// other), on catalogues of odd and even size and on patches that match,
// nearly match and do not match.
import { describe, expect, it } from "vitest";
import { describePatch, renderArtwork, rotations, turnPatch } from "./descriptors";
import { edgeBound, edgeProjection, projectEdges } from "./edgeBasis";
import { grayAt } from "./coarseKernel";
import { buildTemplates, coarseLength, packCoarse } from "./templates";
import { catalogItems, makeArtworks, seededRandom, toCatalogItem } from "./testFixtures";
import type { CatalogItem } from "./types";

/** A patch of random pixels. */
function noise(seed: number): Uint8Array {
  const random = seededRandom(seed);
  const patch = new Uint8Array(16384);
  for (let i = 0; i < patch.length; i += 1) patch[i] = (i & 3) === 3 ? 255 : random() * 256;
  return patch;
}

/** A badge painted in shifted colours and blurred along its rows, as a camera shows it. */
function seen(item: CatalogItem): Uint8Array {
  const patch = renderArtwork(item);
  const out = patch.slice();
  for (let i = 4; i < patch.length - 4; i += 1) {
    if ((i & 3) === 3) continue;
    out[i] = Math.min(255, Math.round((patch[i - 4]! + 2 * patch[i]! + patch[i + 4]!) / 4) + 9);
  }
  return out;
}

describe("the coarse kernel", () => {
  const generated = makeArtworks(61, { seed: 5 }).map(toCatalogItem);
  it.each<[string, CatalogItem[]]>([
    ["a single template", generated.slice(0, 1)],
    ["an odd catalogue", generated],
    ["an even catalogue", generated.slice(0, 60)],
    ["two-colour badges", catalogItems(9, 6, 2)],
    ["sixteen-colour badges", catalogItems(14, 7, 16)],
  ])("gives the plain code's values to the last bit: %s", (_name, items) => {
    const store = buildTemplates(items);
    const plain = buildTemplates(items, true);
    expect(store.kernel.vectorised).toBe(true);
    expect(plain.kernel.vectorised).toBe(false);
    const patches = [
      renderArtwork(items[0]!),
      turnPatch(seen(items[items.length - 1]!), 1),
      seen(generated[30]!),
      noise(items.length),
    ];
    const packed = new Float32Array(coarseLength);
    const projection = edgeProjection();
    for (const patch of patches) {
      for (const k of rotations) {
        packCoarse(describePatch(patch, k).vector, packed, 0);
        projectEdges(store.edgeBasis, packed, 64, projection);
        const expected = new Float64Array(store.count * 2);
        for (let t = 0; t < store.count; t += 1) {
          let gray = 0;
          for (let i = 0; i < 64; i += 1) gray += packed[i]! * store.coarse[t * coarseLength + i]!;
          expected[t * 2] = Math.min(1, Math.max(0, gray));
          expected[t * 2 + 1] = edgeBound(store.edgeBasis, t, projection);
        }
        for (const kernel of [store.kernel, plain.kernel]) {
          const own = edgeProjection();
          kernel.project(packed, own);
          expect(own).toEqual(projection);
          kernel.run(packed, own);
          const found = new Float64Array(store.count * 2);
          for (let t = 0; t < store.count; t += 1) {
            found[t * 2] = kernel.out[grayAt(t)]!;
            found[t * 2 + 1] = kernel.out[grayAt(t) + 2]!;
          }
          expect(found).toEqual(expected);
        }
      }
    }
  });
});
