import type { Corner, PlateShape, TitledPanelGeometry } from "./types";

// The glass kit's outlines are SVG paths built from polygons whose corners are
// rounded with quadratic curves. They serve both as the visible outline and as
// the CSS clip path of the glass behind it, so they must be exact, stable
// texts: every number is written with two decimals.

const num = (value: number) => value.toFixed(2);
const point = (x: number, y: number) => `${num(x)} ${num(y)}`;

/** Moves from (x, y) towards (tx, ty) by `by` pixels; stays put over a zero-length side. */
function towards(x: number, y: number, tx: number, ty: number, length: number, by: number) {
  if (length === 0) return [x, y] as const;
  return [x + ((tx - x) / length) * by, y + ((ty - y) / length) * by] as const;
}

/**
 * A closed path through `corners`, each rounded by its radius. A radius larger
 * than half an adjacent side is cut to half that side, so two neighbouring
 * roundings never overlap.
 */
export function roundedPolygonPath(corners: readonly Corner[]): string {
  const n = corners.length;
  let path = "";
  corners.forEach(([x, y, radius], i) => {
    const [px, py] = corners[(i - 1 + n) % n] as Corner;
    const [nx, ny] = corners[(i + 1) % n] as Corner;
    const a = Math.hypot(px - x, py - y);
    const b = Math.hypot(nx - x, ny - y);
    const [sx, sy] = towards(x, y, px, py, a, Math.min(radius, a / 2));
    const [ex, ey] = towards(x, y, nx, ny, b, Math.min(radius, b / 2));
    path += `${i === 0 ? "M" : "L"}${point(sx, sy)}Q${point(x, y)} ${point(ex, ey)}`;
  });
  return `${path}Z`;
}

/**
 * The outline of a glass panel: the top edge runs along the top up to the tab
 * just after the title, then steps 9 px down; the bottom edge steps 9 px up
 * before its left part. `inset` pulls the outline inwards (half a stroke keeps
 * a drawn line inside the box).
 */
export function titledPanelPath(
  width: number,
  height: number,
  titleEdge = 0,
  inset = 0,
  share = 0.5,
): TitledPanelGeometry {
  const w = width;
  const h = height;
  const s = inset;
  // The tab ends 28 px after the title, at least at `share` of the width, and
  // never past 82 % so the stepped top edge stays visible.
  const tab = Math.round(Math.min(0.82 * w, Math.max(share * w, titleEdge + 28)));
  const foot = Math.round(0.42 * w);
  const path = roundedPolygonPath([
    [s, s, 14],
    [tab, s, 6],
    [tab + 9, s + 9, 6],
    [w - s, s + 9, 14],
    [w - s, h - s, 14],
    [foot, h - s, 6],
    [foot - 9, h - s - 9, 6],
    [s, h - s - 9, 14],
  ]);
  return { tab, foot, path };
}

const plateDefaults: PlateShape = { radius: 6, facet: 12, facetRadius: 1.5 };

/**
 * The outline of a glass key or plate: the top-left and bottom-right corners
 * are cut by a 45-degree facet, the other two are rounded.
 */
export function bevelledPlatePath(
  width: number,
  height: number,
  inset = 0,
  options: Partial<PlateShape> = {},
): string {
  const { radius, facet, facetRadius } = { ...plateDefaults, ...options };
  const w = width;
  const h = height;
  const n = inset;
  return roundedPolygonPath([
    [n, n + facet, facetRadius],
    [n + facet, n, facetRadius],
    [w - n, n, radius],
    [w - n, h - n - facet, facetRadius],
    [w - n - facet, h - n, facetRadius],
    [n, h - n, radius],
  ]);
}
