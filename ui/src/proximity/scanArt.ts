// The scan view's pixel art: a radio mast on a 33 x 38 grid with three wave
// arcs either side of its head, each shape one path.

import { pixelRunsPath, type Pixel } from "./pixels";

export const scanArtWidth = 33;
export const scanArtHeight = 38;

/** The mast's body, 13 pixels wide, with its left column at x 10 and its top row at y 15. */
const mastBody = [
  ".....###.....",
  ".....#.#.....",
  ".....#.#.....",
  ".....#.#.....",
  "....#####....",
  "....##.##....",
  "....#.#.#....",
  "....##.##....",
  "...#######...",
  "...##...##...",
  "...#.#.#.#...",
  "...#..#..#...",
  "...#.#.#.#...",
  "...##...##...",
  "..#########..",
  "..##.....##..",
  "..#.#...#.#..",
  "..#..#.#..#..",
  "..#...#...#..",
  "..#..#.#..#..",
  "..#.#...#.#..",
  "..##.....##..",
  ".###########.",
];

function mastPixels(): Pixel[] {
  const pixels: Pixel[] = [];
  // The head: a 3 x 3 block on a one-pixel column.
  for (let y = 9; y <= 11; y += 1) for (let x = 15; x <= 17; x += 1) pixels.push({ x, y });
  for (let y = 12; y <= 14; y += 1) pixels.push({ x: 16, y });
  mastBody.forEach((row, dy) => {
    [...row].forEach((cell, dx) => {
      if (cell === "#") pixels.push({ x: 10 + dx, y: 15 + dy });
    });
  });
  return pixels;
}

/** Largest angle from the horizontal that an arc keeps, so that only its left and right parts remain. */
const arcHalfAngleDeg = 40;

/** `waveArc`: the midpoint-circle pixels of radius `r` around (16, 10), left and right parts only. */
export function waveArc(r: number, cx = 16, cy = 10): Pixel[] {
  const seen = new Set<string>();
  const pixels: Pixel[] = [];
  const keep = (dx: number, dy: number) => {
    const angle = (Math.atan2(Math.abs(dy), Math.abs(dx)) * 180) / Math.PI;
    const key = `${dx},${dy}`;
    if (angle > arcHalfAngleDeg || seen.has(key)) return;
    seen.add(key);
    pixels.push({ x: cx + dx, y: cy + dy });
  };
  let x = r;
  let y = 0;
  let d = 1 - r;
  while (x >= y) {
    for (const [dx, dy] of [
      [x, y],
      [y, x],
      [-y, x],
      [-x, y],
      [-x, -y],
      [-y, -x],
      [y, -x],
      [x, -y],
    ] as const)
      keep(dx, dy);
    y += 1;
    if (d < 0) d += 2 * y + 1;
    else {
      x -= 1;
      d += 2 * (y - x) + 1;
    }
  }
  return pixels;
}

export const mastPath = pixelRunsPath(mastPixels());
export const wavePaths: readonly string[] = [6, 10, 14].map((r) => pixelRunsPath(waveArc(r)));

/** Whole 125 ms steps of the 3-second listening phase. */
export const scanSteps = 24;
export const scanStepMs = 125;
