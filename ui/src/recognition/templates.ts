// The catalogue's templates in one contiguous store, and the matching of a
// rectified patch against all of them under the four quarter turns.

import {
  describePatch,
  descriptorLength,
  edgesLength,
  edgesOffset,
  gray8Length,
  gray8Offset,
  minContrast,
  clampedDot,
  parseColour,
  patchBytes,
  patchPixels,
  renderArtwork,
  rotations,
  scoreDescriptors,
  turnPatch,
  type PatchDescriptor,
} from "./descriptors";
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
}

/** The templates of `items`, in catalogue order; flat artworks get none. */
export function buildTemplates(items: readonly CatalogItem[]): TemplateStore {
  const kept: { item: CatalogItem; descriptor: PatchDescriptor }[] = [];
  for (const item of items) {
    const descriptor = describePatch(renderArtwork(item), 0);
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
  };
  kept.forEach(({ item, descriptor }, i) => {
    store.ids.push(item.id);
    store.versions.push(item.version);
    store.vectors.set(descriptor.vector, i * descriptorLength);
    store.contrasts[i] = descriptor.contrast;
    store.pixels.set(item.pixels, i * patchPixels);
    item.palette.forEach((text, entry) => {
      store.colours.set(parseColour(text), (i * maxPalette + entry) * 3);
    });
    store.paletteSizes[i] = item.palette.length;
  });
  return store;
}

/** Only entries covering this many pixels take part in the direction test. */
const minEntryPixels = 32;
/** A channel counts as a strong contrast of the template above this difference. */
const strongContrast = 120;
/** The observed colours must keep a strong contrast's direction by at least this much. */
const minObservedDifference = 2;

/**
 * The descriptor of template `t` painted in the colours that the turned
 * patch shows where the template has each palette entry, or null when the
 * patch's colours run against one of the template's strong contrasts.
 */
export function recolourTemplate(
  turned: Uint8Array,
  store: TemplateStore,
  t: number,
): PatchDescriptor | null {
  if (turned.length !== patchBytes) throw new Error("Marquelle patches must be 64 by 64.");
  const size = store.paletteSizes[t]!;
  const sums = new Float64Array(maxPalette * 3);
  const counts = new Uint32Array(maxPalette);
  const base = t * patchPixels;
  for (let i = 0; i < patchPixels; i += 1) {
    const entry = store.pixels[base + i]!;
    counts[entry] = counts[entry]! + 1;
    sums[entry * 3] = sums[entry * 3]! + turned[i * 4]!;
    sums[entry * 3 + 1] = sums[entry * 3 + 1]! + turned[i * 4 + 1]!;
    sums[entry * 3 + 2] = sums[entry * 3 + 2]! + turned[i * 4 + 2]!;
  }
  const means = new Float64Array(maxPalette * 3);
  for (let entry = 0; entry < size; entry += 1) {
    const n = counts[entry]!;
    for (let c = 0; c < 3; c += 1) means[entry * 3 + c] = n > 0 ? sums[entry * 3 + c]! / n : 0;
  }
  const colourAt = (entry: number, c: number) => store.colours[(t * maxPalette + entry) * 3 + c]!;
  for (let a = 0; a < size; a += 1) {
    if (counts[a]! < minEntryPixels) continue;
    for (let b = a + 1; b < size; b += 1) {
      if (counts[b]! < minEntryPixels) continue;
      for (let c = 0; c < 3; c += 1) {
        const expected = colourAt(a, c) - colourAt(b, c);
        if (Math.abs(expected) <= strongContrast) continue;
        const observed = means[a * 3 + c]! - means[b * 3 + c]!;
        if (observed * Math.sign(expected) < minObservedDifference) return null;
      }
    }
  }
  const painted = new Uint8Array(patchBytes);
  for (let i = 0; i < patchPixels; i += 1) {
    const entry = store.pixels[base + i]!;
    painted[i * 4] = Math.trunc(means[entry * 3]!);
    painted[i * 4 + 1] = Math.trunc(means[entry * 3 + 1]!);
    painted[i * 4 + 2] = Math.trunc(means[entry * 3 + 2]!);
    painted[i * 4 + 3] = 255;
  }
  return describePatch(painted, 0);
}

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

// Scratch for the descriptor of each rotation, reused across patches.
const patchVector = new Float32Array(descriptorLength);

/**
 * The template that `patch` (a 64 x 64 RGBA image) shows best under any of
 * the four quarter turns, with its margin over the runner-up; null for a
 * flat or ambiguous patch or when nothing scored.
 */
export function matchPatch(patch: Uint8Array, store: TemplateStore): Match | null {
  const best = new Float64Array(store.count);
  const order: number[] = [];
  const coarse = new Float64Array(store.count);
  for (const k of rotations) {
    const d = describePatch(patch, k, patchVector);
    if (d.contrast < minContrast) return null;
    order.length = 0;
    for (let t = 0; t < store.count; t += 1) {
      const at = t * descriptorLength;
      coarse[t] = Math.max(
        clampedDot(d.vector, store.vectors, gray8Length, gray8Offset, at + gray8Offset),
        clampedDot(d.vector, store.vectors, edgesLength, edgesOffset, at + edgesOffset),
      );
      if (coarse[t]! >= coarseFloor) order.push(t);
    }
    // A stable sort keeps catalogue order among exact ties.
    order.sort((a, b) => coarse[b]! - coarse[a]!);
    if (
      order.length > fullScored &&
      coarse[order[fullScored]!]! >= coarse[order[0]!]! - ambiguityBand
    )
      return null;
    let turned: Uint8Array | null = null;
    for (const t of order.slice(0, fullScored)) {
      const at = t * descriptorLength;
      let score = scoreDescriptors(d.vector, d.contrast, store.vectors, store.contrasts[t]!, at);
      if (score < recolourBelow) {
        turned ??= turnPatch(patch, k);
        const recoloured = recolourTemplate(turned, store, t);
        if (recoloured !== null) {
          score = Math.max(
            score,
            scoreDescriptors(d.vector, d.contrast, recoloured.vector, recoloured.contrast),
          );
        }
      }
      if (score > best[t]!) best[t] = score;
    }
  }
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
