// Pixel shapes drawn as SVG paths: one path per shape, whatever its number of
// pixels, so that a QR code or the scan art adds one element to the page,
// not one per module.

/** A pixel at column `x`, row `y`. */
export interface Pixel {
  x: number;
  y: number;
}

/**
 * `pixelRunsPath`: per row, each run of consecutive pixels becomes one closed
 * rectangle one pixel high (a move to the run's left end, a horizontal line
 * of its length, one down, back by its length).
 */
export function pixelRunsPath(pixels: Iterable<Pixel>): string {
  const rows = new Map<number, Set<number>>();
  for (const { x, y } of pixels) {
    const row = rows.get(y) ?? new Set<number>();
    row.add(x);
    rows.set(y, row);
  }
  const parts: string[] = [];
  for (const y of [...rows.keys()].sort((a, b) => a - b)) {
    const xs = [...(rows.get(y) ?? [])].sort((a, b) => a - b);
    let start = 0;
    for (let i = 1; i <= xs.length; i += 1) {
      if (i < xs.length && xs[i] === (xs[i - 1] as number) + 1) continue;
      const left = xs[start] as number;
      const length = i - start;
      parts.push(`M${left} ${y}h${length}v1h-${length}z`);
      start = i;
    }
  }
  return parts.join("");
}
