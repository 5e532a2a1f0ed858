// The shape of the frame drawn around a recognised badge: a rounded band
// around the badge's quad, built in the unit square and carried onto the
// quad by the square's perspective map, so that it follows the badge's
// perspective. Sizes are in display pixels, whatever the video's size.

import type { Point } from "./types";

/** The perspective map of the unit square onto the quad p0..p3. */
export function squareToQuad(quad: readonly Point[]): (u: number, v: number) => Point {
  const [p0, p1, p2, p3] = quad as [Point, Point, Point, Point];
  const dx1 = p1.x - p2.x;
  const dx2 = p3.x - p2.x;
  const sx = p0.x - p1.x + p2.x - p3.x;
  const dy1 = p1.y - p2.y;
  const dy2 = p3.y - p2.y;
  const sy = p0.y - p1.y + p2.y - p3.y;
  const det = dx1 * dy2 - dx2 * dy1;
  const g = det === 0 ? 0 : (sx * dy2 - dx2 * sy) / det;
  const h = det === 0 ? 0 : (dx1 * sy - sx * dy1) / det;
  const a = p1.x - p0.x + g * p1.x;
  const b = p3.x - p0.x + h * p3.x;
  const d = p1.y - p0.y + g * p1.y;
  const e = p3.y - p0.y + h * p3.y;
  return (u, v) => {
    const w = g * u + h * v + 1;
    return { x: (a * u + b * v + p0.x) / w, y: (d * u + e * v + p0.y) / w };
  };
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

const round2 = (value: number) => Math.round(value * 100) / 100;

/** SVG path data through `points`, closed, two decimals. */
export function pathData(points: readonly Point[]): string {
  return (
    points.map((p, i) => `${i === 0 ? "M" : "L"}${round2(p.x)} ${round2(p.y)}`).join(" ") + " Z"
  );
}

export interface FrameShape {
  outer: string;
  inner: string;
  /** The light line, for the lit gradient. */
  light: [Point, Point];
  /** The top-left and the bottom-right half polygons. */
  halves: [string, string];
  /** The vector the top-left half approaches from, in frame pixels. */
  approach: Point;
}

/**
 * The frame around the quad (frame pixels, corner order) at `scale` frame
 * pixels per display pixel.
 */
export function frameShape(quad: readonly Point[], scale: number): FrameShape {
  const map = squareToQuad(quad);
  let perimeter = 0;
  for (let i = 0; i < 4; i += 1) {
    const a = quad[i]!;
    const b = quad[(i + 1) % 4]!;
    perimeter += Math.hypot(b.x - a.x, b.y - a.y);
  }
  const side = perimeter / 4;
  const i = Math.max(1e-6, side / scale);
  const gap = clamp(0.025 * i, 1.5, 3.5) / i;
  const band = clamp(0.09 * i, 3.5, 12) / i;
  const r = clamp(0.07 * i, 2, 8) / i;
  const lo = -gap - band;
  const hi = 1 + gap + band;
  const arcs: [number, number, number][] = [
    [lo + r, lo + r, 180],
    [hi - r, lo + r, 270],
    [hi - r, hi - r, 0],
    [lo + r, hi - r, 90],
  ];
  const outer: Point[] = [];
  for (const [cx, cy, start] of arcs) {
    for (let k = 0; k < 7; k += 1) {
      const theta = ((start + k * 15) * Math.PI) / 180;
      outer.push(map(cx + r * Math.cos(theta), cy + r * Math.sin(theta)));
    }
  }
  const innerLo = -gap;
  const innerHi = 1 + gap;
  const inner = [
    map(innerLo, innerLo),
    map(innerHi, innerLo),
    map(innerHi, innerHi),
    map(innerLo, innerHi),
  ];
  const top = map(hi, lo);
  const bottom = map(lo, hi);
  const corner = map(lo, lo);
  const v = { x: bottom.x - top.x, y: bottom.y - top.y };
  let n = { x: v.y, y: -v.x };
  const towards = { x: corner.x - top.x, y: corner.y - top.y };
  if (n.x * towards.x + n.y * towards.y < 0) n = { x: -n.x, y: -n.y };
  const half = (sign: number) =>
    pathData([
      { x: top.x - v.x, y: top.y - v.y },
      { x: bottom.x + v.x, y: bottom.y + v.y },
      { x: bottom.x + v.x + sign * n.x, y: bottom.y + v.y + sign * n.y },
      { x: top.x - v.x + sign * n.x, y: top.y - v.y + sign * n.y },
    ]);
  const middle = map(0.5, 0.5);
  const toward = { x: corner.x - middle.x, y: corner.y - middle.y };
  const length = Math.hypot(toward.x, toward.y);
  const reach = length === 0 ? 0 : (0.16 * side) / length;
  return {
    outer: pathData(outer),
    inner: pathData(inner),
    light: [corner, map(hi, hi)],
    halves: [half(1), half(-1)],
    approach: { x: round2(toward.x * reach), y: round2(toward.y * reach) },
  };
}
