// Plane geometry of quads: corner order, overlap, sides and the small
// transforms that the search and the tracker share.

import type { Point, Quad } from "./types";

/**
 * Four points in corner order (top-left first, then clockwise on screen,
 * with y pointing down), or null unless there are exactly four finite
 * points. Sorted by their angle around the centroid, then rotated so that
 * the point with the smallest x + y comes first.
 */
export function orderCorners(points: readonly Point[]): Quad | null {
  if (points.length !== 4) return null;
  if (!points.every((p) => Number.isFinite(p.x) && Number.isFinite(p.y))) return null;
  const cx = (points[0]!.x + points[1]!.x + points[2]!.x + points[3]!.x) / 4;
  const cy = (points[0]!.y + points[1]!.y + points[2]!.y + points[3]!.y) / 4;
  const sorted = points
    .map((p) => ({ x: p.x, y: p.y }))
    .sort((a, b) => Math.atan2(a.y - cy, a.x - cx) - Math.atan2(b.y - cy, b.x - cx));
  let first = 0;
  for (let i = 1; i < 4; i += 1) {
    if (sorted[i]!.x + sorted[i]!.y < sorted[first]!.x + sorted[first]!.y) first = i;
  }
  return [0, 1, 2, 3].map((i) => sorted[(first + i) % 4]!) as Quad;
}

interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export function boundingBox(points: readonly Point[]): Box {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  return { x0: Math.min(...xs), y0: Math.min(...ys), x1: Math.max(...xs), y1: Math.max(...ys) };
}

export function boxArea(points: readonly Point[]): number {
  const box = boundingBox(points);
  return (box.x1 - box.x0) * (box.y1 - box.y0);
}

/** Intersection over union of the two quads' axis-aligned bounding boxes. */
export function boxOverlap(a: readonly Point[], b: readonly Point[]): number {
  const p = boundingBox(a);
  const q = boundingBox(b);
  const w = Math.max(0, Math.min(p.x1, q.x1) - Math.max(p.x0, q.x0));
  const h = Math.max(0, Math.min(p.y1, q.y1) - Math.max(p.y0, q.y0));
  const intersection = w * h;
  const union = (p.x1 - p.x0) * (p.y1 - p.y0) + (q.x1 - q.x0) * (q.y1 - q.y0) - intersection;
  return intersection / Math.max(1e-9, union);
}

/** The shortest and the longest of the quad's four sides. */
export function sideRange(quad: Quad): { shortest: number; longest: number } {
  let shortest = Infinity;
  let longest = 0;
  for (let i = 0; i < 4; i += 1) {
    const a = quad[i]!;
    const b = quad[(i + 1) % 4]!;
    const side = Math.hypot(b.x - a.x, b.y - a.y);
    shortest = Math.min(shortest, side);
    longest = Math.max(longest, side);
  }
  return { shortest, longest };
}

/** Quads with a side under 20 pixels or one side 2.8 times another are not badges. */
export const minSide = 20;
export const maxSideRatio = 2.8;

export function hasBadgeSides(quad: Quad): boolean {
  const { shortest, longest } = sideRange(quad);
  return shortest >= minSide && longest <= maxSideRatio * shortest;
}

export function insideFrame(quad: Quad, width: number, height: number): boolean {
  return quad.every((p) => p.x >= 0 && p.x < width && p.y >= 0 && p.y < height);
}

/**
 * Every corner turns the same way, and sharply enough: each cross product
 * of consecutive sides is at least 8 % of the bounding box's area. This
 * rejects quads that are not convex and quads that are nearly flat.
 */
export function turnsWell(quad: Quad): boolean {
  const least = 0.08 * boxArea(quad);
  for (let i = 0; i < 4; i += 1) {
    const a = quad[i]!;
    const b = quad[(i + 1) % 4]!;
    const c = quad[(i + 2) % 4]!;
    if ((b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x) < least) return false;
  }
  return true;
}

/** The quad at half-pixel precision, as a text: one quad is rectified once per frame. */
export function quadKey(quad: Quad): string {
  return quad.map((p) => `${Math.round(p.x * 2)},${Math.round(p.y * 2)}`).join(";");
}

export function centroid(points: readonly Point[]): Point {
  let x = 0;
  let y = 0;
  for (const p of points) {
    x += p.x;
    y += p.y;
  }
  return { x: x / points.length, y: y / points.length };
}

/** The points scaled by `s` about `c` and then shifted by (dx, dy). */
export function scaleShift(points: readonly Point[], c: Point, s: number, dx = 0, dy = 0): Point[] {
  return points.map((p) => ({ x: c.x + (p.x - c.x) * s + dx, y: c.y + (p.y - c.y) * s + dy }));
}

/**
 * The 3 x 3 homography (row by row, last entry 1) that carries the four
 * points `from` onto the four points `to`, or null when they are degenerate.
 */
export function homography(from: readonly Point[], to: readonly Point[]): number[] | null {
  // Eight equations in the eight unknowns a..h, solved by elimination.
  const rows: number[][] = [];
  for (let i = 0; i < 4; i += 1) {
    const { x, y } = from[i]!;
    const { x: u, y: v } = to[i]!;
    rows.push([x, y, 1, 0, 0, 0, -u * x, -u * y, u]);
    rows.push([0, 0, 0, x, y, 1, -v * x, -v * y, v]);
  }
  for (let col = 0; col < 8; col += 1) {
    let pivot = col;
    for (let r = col + 1; r < 8; r += 1) {
      if (Math.abs(rows[r]![col]!) > Math.abs(rows[pivot]![col]!)) pivot = r;
    }
    if (Math.abs(rows[pivot]![col]!) < 1e-12) return null;
    [rows[col], rows[pivot]] = [rows[pivot]!, rows[col]!];
    const head = rows[col]!;
    for (let r = 0; r < 8; r += 1) {
      if (r === col) continue;
      const row = rows[r]!;
      const factor = row[col]! / head[col]!;
      if (factor === 0) continue;
      for (let k = col; k < 9; k += 1) row[k] = row[k]! - factor * head[k]!;
    }
  }
  const solution = rows.map((row, i) => row[8]! / row[i]!);
  return [...solution, 1];
}

export function applyHomography(m: readonly number[], p: Point): Point {
  const w = m[6]! * p.x + m[7]! * p.y + m[8]!;
  return { x: (m[0]! * p.x + m[1]! * p.y + m[2]!) / w, y: (m[3]! * p.x + m[4]! * p.y + m[5]!) / w };
}
