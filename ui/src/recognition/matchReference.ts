// The matching as a plain reading of its rules: every template scored
// coarsely on whole descriptors, a stable sort, every one of the leading
// twelve per rotation scored in full, fresh copies everywhere. The tests
// hold the engine's matching, which skips what cannot change the answer,
// to it.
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
import { recolourTemplate, type TemplateStore } from "./templates";
import type { Match } from "./types";

/** The match of `patch` computed the straightforward way. */
export function referenceMatch(patch: Uint8Array, store: TemplateStore): Match | null {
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
