// Badge artworks of our own and frames that show them: a pure, seeded
// generator shared by the core stand-in's catalogue, the simulated robot's
// camera and the page's recognition tests. The same seed always gives the
// same artworks and the same frames.
//
// An artwork is 64 x 64 palette indices: a dark border four pixels wide
// around a 7 x 7 grid of 8-pixel cells in random palette entries, so that
// two artworks (and the quarter turns of one) share little structure.

/** Side of an artwork in cells. */
export const BADGE_SIDE = 64;
const BORDER = 4;
const CELL = 8;
const GRID = 7;

/** A small, fast generator of numbers in [0, 1) from a 32-bit seed (mulberry32). */
export function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function hexDigits(random, count) {
  let text = "";
  for (let i = 0; i < count; i += 1) text += Math.floor(random() * 16).toString(16);
  return text;
}

function uuid(random) {
  const hex = hexDigits(random, 32);
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-4${hex.slice(13, 16)}-a${hex.slice(17, 20)}-${hex.slice(20, 32)}`;
}

function colourText([r, g, b]) {
  return `#${[r, g, b].map((c) => c.toString(16).padStart(2, "0")).join("")}`.toUpperCase();
}

/** A dark ink and `count - 1` light colours of distinct hues. */
function makePalette(random, count) {
  const palette = [[12 + Math.floor(random() * 24), 16 + Math.floor(random() * 24), 28]];
  for (let i = 1; i < count; i += 1) {
    const hue = random() * 6;
    const sector = Math.floor(hue);
    const f = hue - sector;
    const high = 230;
    const low = 150 + Math.floor(random() * 40);
    const mid = Math.round(low + (high - low) * f);
    const rgb = [
      [high, mid, low],
      [mid, high, low],
      [low, high, mid],
      [low, mid, high],
      [mid, low, high],
      [high, low, mid],
    ][sector];
    palette.push(rgb);
  }
  return palette.map(colourText);
}

/**
 * `count` artworks from `seed`, each {id, version, palette, pixels}
 * (palette as "#RRGGBB" texts, pixels as 4,096 numbers). `colours` is the
 * palette size of every artwork (2 to 16; default 3).
 */
export function makeArtworks(count, { seed = 1, colours = 3 } = {}) {
  const random = seededRandom(seed);
  const artworks = [];
  for (let n = 0; n < count; n += 1) {
    const palette = makePalette(random, colours);
    const cells = [];
    for (let i = 0; i < GRID * GRID; i += 1) {
      // About half the cells dark, the rest spread over the light colours.
      cells.push(random() < 0.45 ? 0 : 1 + Math.floor(random() * (colours - 1)));
    }
    // The corner cells fix the orientation: three light corners and a dark one.
    cells[0] = 0;
    cells[GRID - 1] = 1;
    cells[GRID * GRID - 1] = 1;
    cells[GRID * (GRID - 1)] = 1;
    const pixels = new Array(BADGE_SIDE * BADGE_SIDE).fill(0);
    for (let y = BORDER; y < BADGE_SIDE - BORDER; y += 1) {
      for (let x = BORDER; x < BADGE_SIDE - BORDER; x += 1) {
        const cell = Math.floor((y - BORDER) / CELL) * GRID + Math.floor((x - BORDER) / CELL);
        pixels[y * BADGE_SIDE + x] = cells[cell];
      }
    }
    artworks.push({ id: uuid(random), version: hexDigits(random, 64), palette, pixels });
  }
  return artworks;
}

/** The artwork with its palette turned dark-for-light: the darkest entry takes the lightest colour and so on. */
export function swapLightAndDark(artwork) {
  const luma = (text) => {
    const v = parseInt(text.slice(1), 16);
    return 0.299 * (v >> 16) + 0.587 * ((v >> 8) & 255) + 0.114 * (v & 255);
  };
  const ranked = artwork.palette
    .map((text, i) => i)
    .sort((a, b) => luma(artwork.palette[a]) - luma(artwork.palette[b]));
  const palette = [...artwork.palette];
  ranked.forEach((entry, rank) => {
    palette[entry] = artwork.palette[ranked[ranked.length - 1 - rank]];
  });
  return { ...artwork, palette };
}

/**
 * The homography that carries the unit square onto the quad `p` (four
 * points, the square's (0,0), (1,0), (1,1), (0,1) in that order), as the
 * coefficients [a, b, c, d, e, f, g, h] of
 * x = (a u + b v + c) / (g u + h v + 1), y = (d u + e v + f) / (g u + h v + 1).
 */
export function squareToQuad(p) {
  const [p0, p1, p2, p3] = p;
  const sx = p0.x - p1.x + p2.x - p3.x;
  const sy = p0.y - p1.y + p2.y - p3.y;
  const dx1 = p1.x - p2.x;
  const dx2 = p3.x - p2.x;
  const dy1 = p1.y - p2.y;
  const dy2 = p3.y - p2.y;
  const det = dx1 * dy2 - dx2 * dy1;
  const g = det === 0 ? 0 : (sx * dy2 - dx2 * sy) / det;
  const h = det === 0 ? 0 : (dx1 * sy - sx * dy1) / det;
  return [
    p1.x - p0.x + g * p1.x,
    p3.x - p0.x + h * p3.x,
    p0.x,
    p1.y - p0.y + g * p1.y,
    p3.y - p0.y + h * p3.y,
    p0.y,
    g,
    h,
  ];
}

/** The inverse of a 3 x 3 matrix given row by row (nine numbers). */
function invert3([a, b, c, d, e, f, g, h, i]) {
  const A = e * i - f * h;
  const B = -(d * i - f * g);
  const C = d * h - e * g;
  const det = a * A + b * B + c * C;
  return [
    A / det,
    -(b * i - c * h) / det,
    (b * f - c * e) / det,
    B / det,
    (a * i - c * g) / det,
    -(a * f - c * d) / det,
    C / det,
    -(a * h - b * g) / det,
    (a * e - b * d) / det,
  ];
}

/** The map from the quad `corners` back to the unit square: (x, y) to {u, v}. */
export function quadToSquare(corners) {
  const [a, b, c, d, e, f, g, h] = squareToQuad(corners);
  const m = invert3([a, b, c, d, e, f, g, h, 1]);
  return (x, y) => {
    const w = m[6] * x + m[7] * y + m[8];
    return { u: (m[0] * x + m[1] * y + m[2]) / w, v: (m[3] * x + m[4] * y + m[5]) / w };
  };
}

/**
 * The badges of the stand-ins: the core's catalogue serves them and the
 * simulated robot's camera shows the first. Fixed, so a run always finds
 * the same badge.
 */
export function standInBadges(count = 3) {
  return makeArtworks(count, { seed: 20261213 });
}

/** Puts four points in screen corner order: top-left first, then clockwise. */
export function screenOrder(points) {
  const cx = points.reduce((s, p) => s + p.x, 0) / 4;
  const cy = points.reduce((s, p) => s + p.y, 0) / 4;
  const sorted = [...points].sort(
    (a, b) => Math.atan2(a.y - cy, a.x - cx) - Math.atan2(b.y - cy, b.x - cx),
  );
  let first = 0;
  sorted.forEach((p, i) => {
    if (p.x + p.y < sorted[first].x + sorted[first].y) first = i;
  });
  return [...sorted.slice(first), ...sorted.slice(0, first)];
}

/**
 * The corners of a badge `size` pixels wide centred at (`cx`, `cy`), turned
 * by `angleDeg` and tilted by `tilt` (0: seen straight on; 0.3: its far
 * edge 30 % narrower), in the artwork's order (its top-left first).
 */
export function placeBadge({ cx, cy, size, angleDeg = 0, tilt = 0 }) {
  const half = size / 2;
  const local = [
    { x: -half * (1 - tilt), y: -half },
    { x: half * (1 - tilt), y: -half },
    { x: half, y: half },
    { x: -half, y: half },
  ];
  const angle = (angleDeg * Math.PI) / 180;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  return local.map(({ x, y }) => ({ x: cx + x * cos - y * sin, y: cy + x * sin + y * cos }));
}

/**
 * Seconds a recognition worker may take between the frame in which it
 * identifies a badge and the first frame in which it tracks it: an identify
 * round trip (whose search stops at 1.8 s) and the sampling gap, on a
 * loaded machine.
 */
export const IDENTIFY_TO_TRACK_S = 2.5;

/**
 * Where the simulated robot's camera shows the badge card at `timeMs`: right
 * of centre, drifting, turning and tilting, so that a scan sees it flat,
 * turned and in perspective over a few minutes. The tracker only looks near
 * a badge's last corners (a few per cent of its side, no turn), so within
 * IDENTIFY_TO_TRACK_S the card moves and turns less than that: a card that
 * outran the first track frame was lost as soon as it was found.
 */
export function badgePlacement(width, height, timeMs) {
  const t = timeMs / 1000;
  return placeBadge({
    cx: width * (0.66 + 0.05 * Math.sin(t / 20.5)),
    cy: height * (0.5 + 0.05 * Math.sin(t / 26.5)),
    size: height * 0.3,
    angleDeg: 25 * Math.sin(t / 33.5),
    tilt: 0.15 + 0.12 * Math.sin(t / 19.5),
  });
}

/**
 * Frame `n` of the recognition bench's scene, `width` x `height`: `shown`
 * drifting and turning a little from frame to frame right of centre, on
 * noise of its own for every frame; without the badge where `withBadge` is
 * false, as from frame 1,000 on unless told.
 */
export function benchScene(n, shown, width, height, withBadge = n < 1000) {
  const t = n * 0.2;
  const badges =
    withBadge
      ? [
          {
            artwork: shown,
            corners: placeBadge({
              cx: width * (0.6 + 0.02 * Math.sin(t)),
              cy: height * (0.5 + 0.02 * Math.cos(t)),
              size: height * 0.3,
              angleDeg: 10 + 4 * Math.sin(t / 2),
              tilt: 0.12,
            }),
          },
        ]
      : [];
  return makeFrame({ width, height, seed: 7 + n, badges });
}

/**
 * Paints `artwork` into the RGBA image `rgba` (`width` x `height`) at the
 * quad `corners` (the artwork's top-left first, then its top-right, ...),
 * sampling the nearest artwork cell. `gain` multiplies and `shift`
 * ([r, g, b]) is added to the artwork's colours.
 */
export function paintBadge(
  rgba,
  width,
  height,
  artwork,
  corners,
  { gain = 1, shift = [0, 0, 0] } = {},
) {
  const colours = artwork.palette.map((text) => {
    const v = parseInt(text.slice(1), 16);
    return [v >> 16, (v >> 8) & 255, v & 255].map((c, i) =>
      Math.max(0, Math.min(255, Math.round(c * gain + shift[i]))),
    );
  });
  const toSquare = quadToSquare(corners);
  const xs = corners.map((p) => p.x);
  const ys = corners.map((p) => p.y);
  const x0 = Math.max(0, Math.floor(Math.min(...xs)));
  const x1 = Math.min(width - 1, Math.ceil(Math.max(...xs)));
  const y0 = Math.max(0, Math.floor(Math.min(...ys)));
  const y1 = Math.min(height - 1, Math.ceil(Math.max(...ys)));
  for (let y = y0; y <= y1; y += 1) {
    for (let x = x0; x <= x1; x += 1) {
      const { u, v } = toSquare(x + 0.5, y + 0.5);
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      const cell =
        artwork.pixels[Math.floor(v * BADGE_SIDE) * BADGE_SIDE + Math.floor(u * BADGE_SIDE)];
      const colour = colours[cell];
      const at = (y * width + x) * 4;
      rgba[at] = colour[0];
      rgba[at + 1] = colour[1];
      rgba[at + 2] = colour[2];
      rgba[at + 3] = 255;
    }
  }
}

/**
 * A `width` x `height` RGBA frame from `seed`: a noisy grey background with
 * a few plain rectangles, and each of `badges` ({artwork, corners, gain,
 * shift}) painted over it. Returns {rgba, width, height, corners}: the
 * frame's bytes and, per badge, its true corners in screen order.
 */
export function makeFrame({ width, height, seed = 1, noise = 18, badges = [] }) {
  const random = seededRandom(seed);
  const rgba = new Uint8Array(width * height * 4);
  const base = 96 + Math.floor(random() * 40);
  for (let i = 0; i < width * height; i += 1) {
    const level = base + Math.round((random() - 0.5) * noise);
    rgba[i * 4] = level;
    rgba[i * 4 + 1] = level + 4;
    rgba[i * 4 + 2] = level - 4;
    rgba[i * 4 + 3] = 255;
  }
  // Distractors keep clear of the badges: a badge touching one would be a
  // different shape from the one placed.
  const keepClear = badges.map(({ corners }) => ({
    x0: Math.min(...corners.map((p) => p.x)) - 12,
    x1: Math.max(...corners.map((p) => p.x)) + 12,
    y0: Math.min(...corners.map((p) => p.y)) - 12,
    y1: Math.max(...corners.map((p) => p.y)) + 12,
  }));
  for (let n = 0; n < 3; n += 1) {
    const w = Math.floor(width * (0.05 + random() * 0.12));
    const hgt = Math.floor(height * (0.05 + random() * 0.12));
    const x0 = Math.floor(random() * (width - w));
    const y0 = Math.floor(random() * (height - hgt));
    const level = Math.floor(random() * 255);
    const touches = keepClear.some(
      (box) => x0 < box.x1 && x0 + w > box.x0 && y0 < box.y1 && y0 + hgt > box.y0,
    );
    if (touches) continue;
    for (let y = y0; y < y0 + hgt; y += 1) {
      for (let x = x0; x < x0 + w; x += 1) {
        const at = (y * width + x) * 4;
        rgba[at] = level;
        rgba[at + 1] = level;
        rgba[at + 2] = level;
      }
    }
  }
  for (const badge of badges) paintBadge(rgba, width, height, badge.artwork, badge.corners, badge);
  return { rgba, width, height, corners: badges.map((badge) => screenOrder(badge.corners)) };
}
