// The catalogue's templates in one contiguous store, and the matching of a
// rectified patch against all of them under the four quarter turns.

import {
  completeTurn,
  describePalette,
  describeTurn,
  startTurns,
  lumaOf,
  descriptorLength,
  edgesOffset,
  gray8Length,
  gray8Offset,
  minContrast,
  paletteIndexError,
  parseColour,
  patchBytes,
  patchPixels,
  rotations,
  type Rotation,
  scoreDescriptors,
  turnPatch,
  type PatchDescriptor,
} from "./descriptors";
import { coarseKernel, grayAt, type CoarseKernel } from "./coarseKernel";
import { buildEdgeBasis, edgeProjection, type EdgeBasis } from "./edgeBasis";
import {
  buildShapes,
  preparePatch,
  preparedPatch,
  structureBound,
  colourBound,
  type TemplateShapes,
} from "./scoreBounds";
import type { CatalogItem, Match } from "./types";

/** Palette entries of one template at most. */
const maxPalette = 16;

/**
 * The templates of a catalogue: template i owns slice i of each array. Only
 * items whose artwork has contrast get a template.
 */
export interface TemplateStore {
  count: number;
  ids: string[];
  versions: string[];
  /** `count` descriptor vectors of 2,048 floats, one after another. */
  vectors: Float32Array;
  contrasts: Float32Array;
  /** `count` x 4,096 palette indices. */
  pixels: Uint8Array;
  /** `count` x 16 x 3 palette colours. */
  colours: Uint8Array;
  paletteSizes: Uint8Array;
  /**
   * `count` coarse vectors of `coarseLength` floats: each template's gray8
   * field, then the inner cells of its edges field (the outer ring of the
   * edges is always 0 and adds nothing to a dot product). Packed together
   * so that the pass over the whole catalogue reads one short run per
   * template.
   */
  coarse: Float32Array;
  /** What the score bounds need of each template. */
  shapes: TemplateShapes;
  /** The basis that bounds the edges part of the coarse scores. */
  edgeBasis: EdgeBasis;
  /** The gray8 products and the edges bounds' products of every template against one patch. */
  kernel: CoarseKernel;
}

/** Cells per side of the grid that the edges field is taken from. */
const edgeGrid = 16;
/** Floats of one row of inner edge cells: 14 cells, two values each. */
const innerEdgeRow = (edgeGrid - 2) * 2;
/** Floats of one coarse vector: gray8, then the inner edge cells row by row. */
export const coarseLength = gray8Length + (edgeGrid - 2) * innerEdgeRow;
/** Floats of the edges part of a coarse vector. */
const edgesCoarse = coarseLength - gray8Length;

/** Copies the coarse fields of a descriptor `vector` into `out` at `offset`. */
export function packCoarse(vector: Float32Array, out: Float32Array, offset: number): void {
  out.set(vector.subarray(gray8Offset, gray8Offset + gray8Length), offset);
  let at = offset + gray8Length;
  for (let row = 1; row < edgeGrid - 1; row += 1) {
    const from = edgesOffset + (row * edgeGrid + 1) * 2;
    out.set(vector.subarray(from, from + innerEdgeRow), at);
    at += innerEdgeRow;
  }
}

// Scratch of the catalogue's descriptors: one item's palette indices, and
// the colours and lumas of as many entries as an index can name.
const itemEntries = new Uint8Array(patchPixels);
const itemPaint = new Uint8Array(256 * 4);
const itemLumas = new Float64Array(256);

/**
 * The descriptor of `item` painted at rotation 0, described from its
 * palette without painting it: every pixel of one entry has the same
 * colour and luma, so the sums are those of the painted image. An index
 * without a colour fails as painting would.
 */
function describeItem(item: CatalogItem): PatchDescriptor {
  const size = Math.min(item.palette.length, 256);
  item.palette.slice(0, size).forEach((text, entry) => {
    const [r, g, b] = parseColour(text);
    itemPaint.set([r, g, b, 255], entry * 4);
    itemLumas[entry] = lumaOf(r, g, b);
  });
  const pixels = item.pixels;
  for (let i = 0; i < patchPixels; i += 1) {
    const entry = pixels[i];
    if (entry === undefined || !Number.isInteger(entry) || entry < 0 || entry >= size)
      throw new Error(paletteIndexError);
    itemEntries[i] = entry;
  }
  return describePalette(itemEntries, 0, itemPaint, itemLumas, new Float32Array(descriptorLength));
}

/**
 * The templates of `items`, in catalogue order; flat artworks get none.
 * With `plainKernel` the coarse products use the plain loops (for tests
 * that compare the two).
 */
export function buildTemplates(items: readonly CatalogItem[], plainKernel = false): TemplateStore {
  const kept: { item: CatalogItem; descriptor: PatchDescriptor }[] = [];
  for (const item of items) {
    const descriptor = describeItem(item);
    if (descriptor.contrast >= minContrast) kept.push({ item, descriptor });
  }
  const count = kept.length;
  const store: TemplateStore = {
    count,
    ids: [],
    versions: [],
    vectors: new Float32Array(count * descriptorLength),
    contrasts: new Float32Array(count),
    pixels: new Uint8Array(count * patchPixels),
    colours: new Uint8Array(count * maxPalette * 3),
    paletteSizes: new Uint8Array(count),
    coarse: new Float32Array(count * coarseLength),
    shapes: buildShapes(new Uint8Array(0), new Uint8Array(0), 0),
    edgeBasis: buildEdgeBasis(new Float32Array(0), 0, coarseLength, gray8Length, edgesCoarse),
    kernel: coarseKernel(
      new Float32Array(0),
      coarseLength,
      0,
      buildEdgeBasis(new Float32Array(0), 0, coarseLength, gray8Length, edgesCoarse),
      true,
    ),
  };
  kept.forEach(({ item, descriptor }, i) => {
    store.ids.push(item.id);
    store.versions.push(item.version);
    store.vectors.set(descriptor.vector, i * descriptorLength);
    packCoarse(descriptor.vector, store.coarse, i * coarseLength);
    store.contrasts[i] = descriptor.contrast;
    store.pixels.set(item.pixels, i * patchPixels);
    item.palette.forEach((text, entry) => {
      store.colours.set(parseColour(text), (i * maxPalette + entry) * 3);
    });
    store.paletteSizes[i] = item.palette.length;
  });
  store.shapes = buildShapes(store.pixels, store.paletteSizes, count);
  store.edgeBasis = buildEdgeBasis(store.coarse, count, coarseLength, gray8Length, edgesCoarse);
  store.kernel = coarseKernel(store.coarse, coarseLength, count, store.edgeBasis, plainKernel);
  return store;
}

// Scratch of the recolour: the worker handles one patch at a time.
const recolourSums = new Float64Array(maxPalette * 3);
const recolourCounts = new Uint32Array(maxPalette);
const recolourMeans = new Float64Array(maxPalette * 3);
const recolourPaint = new Uint8Array(maxPalette * 4);
const recolourLumas = new Float64Array(maxPalette);

/** Only entries covering this many pixels take part in the direction test. */
const minEntryPixels = 32;
/** A channel counts as a strong contrast of the template above this difference. */
const strongContrast = 120;
/** The observed colours must keep a strong contrast's direction by at least this much. */
const minObservedDifference = 2;

/**
 * Whether the observed mean colours of the entries of template `t` (`means`,
 * 3 per entry, over `counts` pixels each) keep the direction of each of the
 * template's strong colour contrasts between entries that both cover
 * enough pixels.
 */
export function keepsStrongContrasts(
  store: TemplateStore,
  t: number,
  means: Float64Array,
  counts: ArrayLike<number>,
): boolean {
  const size = store.paletteSizes[t]!;
  const colours = store.colours;
  const colourBase = t * maxPalette * 3;
  for (let a = 0; a < size; a += 1) {
    if (counts[a]! < minEntryPixels) continue;
    for (let b = a + 1; b < size; b += 1) {
      if (counts[b]! < minEntryPixels) continue;
      for (let c = 0; c < 3; c += 1) {
        const expected = colours[colourBase + a * 3 + c]! - colours[colourBase + b * 3 + c]!;
        if (Math.abs(expected) <= strongContrast) continue;
        const observed = means[a * 3 + c]! - means[b * 3 + c]!;
        if (observed * Math.sign(expected) < minObservedDifference) return false;
      }
    }
  }
  return true;
}

/**
 * The descriptor of template `t` painted in the colours that the turned
 * patch shows where the template has each palette entry, or null when the
 * patch's colours run against one of the template's strong contrasts.
 */
export function recolourTemplate(
  turned: Uint8Array,
  store: TemplateStore,
  t: number,
  out?: Float32Array,
): PatchDescriptor | null {
  if (turned.length !== patchBytes) throw new Error("Marquelle patches must be 64 by 64.");
  const size = store.paletteSizes[t]!;
  const sums = recolourSums.fill(0);
  const counts = recolourCounts.fill(0);
  const pixels = store.pixels;
  const base = t * patchPixels;
  for (let i = 0; i < patchPixels; i += 1) {
    const entry = pixels[base + i]!;
    counts[entry] = counts[entry]! + 1;
    sums[entry * 3] = sums[entry * 3]! + turned[i * 4]!;
    sums[entry * 3 + 1] = sums[entry * 3 + 1]! + turned[i * 4 + 1]!;
    sums[entry * 3 + 2] = sums[entry * 3 + 2]! + turned[i * 4 + 2]!;
  }
  const means = recolourMeans.fill(0);
  for (let entry = 0; entry < size; entry += 1) {
    const n = counts[entry]!;
    for (let c = 0; c < 3; c += 1) means[entry * 3 + c] = n > 0 ? sums[entry * 3 + c]! / n : 0;
  }
  if (!keepsStrongContrasts(store, t, means, counts)) return null;
  // Each entry's colour as bytes, then the template as painted in them.
  const paint = recolourPaint;
  const lumas = recolourLumas;
  for (let entry = 0; entry < size; entry += 1) {
    const r = Math.trunc(means[entry * 3]!);
    const g = Math.trunc(means[entry * 3 + 1]!);
    const b = Math.trunc(means[entry * 3 + 2]!);
    paint[entry * 4] = r;
    paint[entry * 4 + 1] = g;
    paint[entry * 4 + 2] = b;
    paint[entry * 4 + 3] = 255;
    lumas[entry] = lumaOf(r, g, b);
  }
  return describePalette(pixels, base, paint, lumas, out ?? new Float32Array(descriptorLength));
}

/** Far more than the turns' contrasts can differ by the order of their luma totals. */
const contrastRounding = 1e-6;
/** Coarse scores below this drop a template from the full comparison. */
const coarseFloor = 0.45;
/** Templates compared in full per rotation. */
const fullScored = 12;
/** A patch this close to 13 or more templates resembles none of them in particular. */
const ambiguityBand = 0.03;
/** Scores at or above this need no recolour. */
const recolourBelow = 0.95;

/** The smallest score and margin of a recognised badge. */
export const acceptScore = 0.86;
export const acceptMargin = 0.06;
/** Keeps a margin left out by the floor clear of the accepted one by far more than rounding. */
const marginGuard = 1e-9;

// Scratch of the matching, reused across patches.
const rotationVectors = rotations.map(() => new Float32Array(descriptorLength));
const rotationContrasts = new Float64Array(rotations.length);
const patchCoarse = new Float32Array(coarseLength);
const recolouredVector = new Float32Array(descriptorLength);
const turnedScratch = rotations.map(() => new Uint8Array(patchBytes));
const turnedReady = [false, false, false, false];
const turnComplete = [false, false, false, false];
const prepared = preparedPatch();
/** The templates ranked by coarse score: the first 12 are scored, the 13th tells ambiguity. */
const rankedLength = fullScored + 1;
const rankedIndex = new Int32Array(rankedLength);
const rankedScore = new Float64Array(rankedLength);
/** The (rotation, template) pairs that the rankings send to the full score. */
const maxPairs = fullScored * rotations.length;
const pairTemplate = new Int32Array(maxPairs);
const pairRotation = new Uint8Array(maxPairs);
const pairBound = new Float64Array(maxPairs);
const pairOrder = new Int32Array(maxPairs);
let bestScratch = new Float64Array(0);

/** The clamped dot product of the edges parts, added in index order. */
function coarseEdges(d: Float32Array, store: Float32Array, at: number): number {
  let edges = 0;
  for (let i = gray8Length; i < coarseLength; i += 4) {
    const j = at + i;
    edges = edges + d[i]! * store[j]! + d[i + 1]! * store[j + 1]!;
    edges = edges + d[i + 2]! * store[j + 2]! + d[i + 3]! * store[j + 3]!;
  }
  return Math.min(1, Math.max(0, edges));
}

const patchEdges = edgeProjection();

/**
 * Ranks the templates of `store` by their coarse score against `d` (a
 * packed coarse vector): keeps, in `rankedIndex` and `rankedScore`, the
 * first 13 of those scoring at least the floor, highest first and in
 * catalogue order among equal scores. Returns how many were kept.
 *
 * The coarse score is the larger of the gray8 and the edges products. The
 * gray8 product is short and always computed; the edges product only when
 * its bound (`edgeBound`) could make it the larger one and reach the
 * ranking: a template whose bound and gray8 product both fall short is
 * left out as the plain ranking would leave it out.
 */
function rankCoarse(d: Float32Array, store: TemplateStore): number {
  const coarse = store.coarse;
  const kernel = store.kernel;
  kernel.project(d, patchEdges);
  kernel.run(d, patchEdges);
  const first = kernel.out;
  let kept = 0;
  // What a template must reach to be looked at: the floor, then once the
  // ranking is full, more than its last score (which is at least the floor).
  let last = -Infinity;
  for (let t = 0; t < store.count; t += 1) {
    const here = grayAt(t);
    const gray = first[here]!;
    const bound = first[here + 2]!;
    const reach = gray > bound ? gray : bound;
    if (reach < coarseFloor || reach <= last) continue;
    const at = t * coarseLength;
    // Edges that cannot exceed the gray8 product leave the score at it.
    const score = bound <= gray ? gray : Math.max(gray, coarseEdges(d, coarse, at));
    if (score < coarseFloor) continue;
    // A later template only displaces one that scored strictly lower.
    if (kept === rankedLength && score <= rankedScore[rankedLength - 1]!) continue;
    let slot = kept < rankedLength ? kept : rankedLength - 1;
    while (slot > 0 && rankedScore[slot - 1]! < score) {
      rankedScore[slot] = rankedScore[slot - 1]!;
      rankedIndex[slot] = rankedIndex[slot - 1]!;
      slot -= 1;
    }
    rankedScore[slot] = score;
    rankedIndex[slot] = t;
    if (kept < rankedLength) kept += 1;
    if (kept === rankedLength) last = rankedScore[rankedLength - 1]!;
  }
  return kept;
}

/** The full score of template `t` against the patch at rotation `k`, recoloured when that helps. */
function fullScore(patch: Uint8Array, store: TemplateStore, k: Rotation, t: number): number {
  const d = rotationVectors[k]!;
  if (!turnComplete[k]) {
    completeTurn(k, d);
    turnComplete[k] = true;
  }
  const contrast = rotationContrasts[k]!;
  const at = t * descriptorLength;
  let score = scoreDescriptors(d, contrast, store.vectors, store.contrasts[t]!, at);
  if (score < recolourBelow) {
    if (!turnedReady[k]) {
      turnPatch(patch, k, turnedScratch[k]);
      turnedReady[k] = true;
    }
    const recoloured = recolourTemplate(turnedScratch[k]!, store, t, recolouredVector);
    if (recoloured !== null) {
      score = Math.max(
        score,
        scoreDescriptors(d, contrast, recoloured.vector, recoloured.contrast),
      );
    }
  }
  return score;
}

/**
 * The template that `patch` (a 64 x 64 RGBA image) shows best under any of
 * the four quarter turns, with its margin over the runner-up; null for a
 * flat or ambiguous patch or when nothing scored.
 *
 * Each rotation's leading templates by coarse score are scored in full,
 * and each template keeps its best score. Only the best and the second
 * best scores make the answer, so the pairs are taken by their score
 * bounds, highest first, and once two templates hold scores the first
 * pair whose bound lies below the second best ends the scoring: no pair
 * from there on can change the answer. The rankings come first (a flat or
 * ambiguous patch ends the match before any bound).
 *
 * A caller that has no use for a match scoring below `floor` may say so:
 * the answer is then null when every template scores below it, and
 * otherwise the same template and score, with a margin that may be larger
 * than the plain one only where both are at least the accepted margin
 * (so that acceptance is the same). Templates that can neither reach the
 * floor nor come within that margin of the best are then not scored.
 */
export function matchPatch(
  patch: Uint8Array,
  store: TemplateStore,
  floor = -Infinity,
): Match | null {
  if (bestScratch.length < store.count) bestScratch = new Float64Array(store.count);
  const best = bestScratch;
  best.fill(0, 0, store.count);
  let pairs = 0;
  startTurns(patch);
  let settled: number | undefined;
  for (const k of rotations) {
    // Only the full scores read a turn's gray16 and gray32 fields (the
    // bounds read the unturned patch's): the other turns get them when
    // first scored.
    const d = describeTurn(k, rotationVectors[k], settled, k !== 0);
    turnComplete[k] = k === 0;
    if (d.contrast < minContrast) return null;
    // The matching only compares a turn's contrast with the least one; the
    // turns' contrasts differ by the rounding of their luma totals alone,
    // so one clear of it by far more stands for all four.
    if (k === 0 && Math.abs(d.contrast - minContrast) > contrastRounding) settled = d.contrast;
    rotationContrasts[k] = d.contrast;
    packCoarse(d.vector, patchCoarse, 0);
    const ranked = rankCoarse(patchCoarse, store);
    if (ranked > fullScored && rankedScore[fullScored]! >= rankedScore[0]! - ambiguityBand)
      return null;
    for (let r = 0; r < Math.min(ranked, fullScored); r += 1) {
      pairTemplate[pairs] = rankedIndex[r]!;
      pairRotation[pairs] = k;
      pairs += 1;
    }
  }
  turnedReady.fill(false);
  if (pairs > 0) preparePatch(patch, rotationVectors, prepared);
  const shapes = store.shapes;
  const keeps = (t: number, means: Float64Array, counts: Float64Array) =>
    keepsStrongContrasts(store, t, means, counts);
  // Every pair's first look at its bound, and the pairs by it, highest first.
  for (let i = 0; i < pairs; i += 1) {
    const t = pairTemplate[i]!;
    const k = pairRotation[i]! as Rotation;
    const bound = structureBound(
      shapes,
      t,
      k,
      store.paletteSizes[t]!,
      store.colours,
      prepared,
      keeps,
      i,
    );
    pairBound[i] = bound;
    let at = i;
    while (at > 0 && pairBound[pairOrder[at - 1]!]! < bound) {
      pairOrder[at] = pairOrder[at - 1]!;
      at -= 1;
    }
    pairOrder[at] = i;
  }
  let first = -1;
  let second = -1;
  /** Whether a template bounded by `bound` can change the answer as the caller uses it. */
  const matters = (bound: number) => {
    if (second >= 0 && bound < best[second]!) return false;
    // Below the floor it can only matter as a runner-up within the accepted margin.
    return !(bound < floor && first >= 0 && bound < best[first]! - acceptMargin - marginGuard);
  };
  for (let i = 0; i < pairs; i += 1) {
    const pair = pairOrder[i]!;
    // No pair from here on has a higher first look than this one.
    if (pairBound[pair]! < floor && (first < 0 || !(best[first]! >= floor))) return null;
    if (!matters(pairBound[pair]!)) break;
    const t = pairTemplate[pair]!;
    const k = pairRotation[pair]! as Rotation;
    const bound = colourBound(
      shapes,
      t,
      store.paletteSizes[t]!,
      rotationVectors[k]!,
      store.vectors,
      t * descriptorLength,
      pair,
    );
    if (!matters(bound)) continue;
    const score = fullScore(patch, store, k, t);
    if (!(score > best[t]!)) continue;
    best[t] = score;
    // Keep the two leading templates current.
    if (t === first) continue;
    if (first < 0 || score > best[first]!) {
      second = first;
      first = t;
    } else if (t !== second && (second < 0 || score > best[second]!)) {
      second = t;
    }
  }
  return leading(store, best);
}

/** The template with the highest kept score (the first on a tie) and its margin to the second. */
function leading(store: TemplateStore, best: Float64Array): Match | null {
  let first = -1;
  let second = -1;
  for (let t = 0; t < store.count; t += 1) {
    if (best[t]! <= 0) continue;
    if (first < 0 || best[t]! > best[first]!) {
      second = first;
      first = t;
    } else if (second < 0 || best[t]! > best[second]!) {
      second = t;
    }
  }
  if (first < 0) return null;
  const score = best[first]!;
  return {
    id: store.ids[first]!,
    version: store.versions[first]!,
    score,
    margin: score - (second < 0 ? 0 : best[second]!),
  };
}

/** A match counts as a recognised badge with a high score well clear of the runner-up. */
export function isAccepted(match: Match | null | undefined): match is Match {
  return match != null && match.score >= acceptScore && match.margin >= acceptMargin;
}
