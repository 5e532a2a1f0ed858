// How dark each cell of a badge is drawn on the card: the palette entries
// that the pixels use, ranked by luminance, darkest at full ink.

import { parseColour } from "./descriptors";

function linear(channel: number): number {
  const c = channel / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance(colour: string | undefined): number {
  const [r, g, b] = parseColour(colour ?? "#000000");
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** The ink of each pixel, 0 to 1. */
export function luminanceInk(pixels: ArrayLike<number>, palette: readonly string[]): Float32Array {
  const used = [...new Set(Array.from(pixels))];
  const ranked = used
    .map((entry) => ({ entry, luminance: relativeLuminance(palette[entry]) }))
    .sort((a, b) => a.luminance - b.luminance);
  const inkOf = new Map<number, number>();
  ranked.forEach(({ entry }, rank) => {
    inkOf.set(entry, ranked.length === 1 ? 1 : 1 - rank / (ranked.length - 1));
  });
  const ink = new Float32Array(pixels.length);
  for (let i = 0; i < pixels.length; i += 1) ink[i] = inkOf.get(pixels[i]!)!;
  return ink;
}

/** The device-pixel span of cell `j` of `n` cells on a side of `side` pixels. */
export function cellSpan(j: number, side: number, n = 64): [number, number] {
  return [Math.round((j * side) / n), Math.round(((j + 1) * side) / n)];
}
