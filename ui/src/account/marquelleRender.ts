// Scales a badge's 64 x 64 palette picture to any square size. Each output
// pixel averages the source cells it covers, weighted by the covered area,
// and the averaging is done in linear light: averaging sRGB values directly
// would darken every edge between two colours.

import { marquelleSide } from "./marquelle";
import type { MarquelleArtwork } from "./types";

/** An RGBA picture, row by row, four bytes a pixel; the shape ImageData takes. */
export interface RgbaImage {
  width: number;
  height: number;
  data: Uint8ClampedArray<ArrayBuffer>;
}

type Linear = [number, number, number];

function toLinear(channel: number): number {
  const c = channel / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

function toSrgb(linear: number): number {
  const v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * linear ** (1 / 2.4) - 0.055;
  return Math.min(255, Math.max(0, Math.round(v * 255)));
}

function linearFromHex(hex: string): Linear {
  return [0, 2, 4].map((at) => toLinear(parseInt(hex.slice(at, at + 2), 16))) as Linear;
}

// The colour of a cell whose colour is unknown (#0F0F0F): a near-black that
// still reads as part of the badge.
const fallbackColour = linearFromHex("0f0f0f");

function linearColour(text: string): Linear {
  const hex = /^#?([0-9a-f]{6})$/i.exec(text)?.[1];
  return hex === undefined ? fallbackColour : linearFromHex(hex);
}

/** The source cells one output row or column covers, with the covered length of each. */
function coverage(index: number, size: number): [number, number][] {
  const from = (index * marquelleSide) / size;
  const to = ((index + 1) * marquelleSide) / size;
  const cells: [number, number][] = [];
  for (let cell = Math.floor(from); cell < Math.min(marquelleSide, Math.ceil(to)); cell += 1) {
    const covered = Math.min(to, cell + 1) - Math.max(from, cell);
    if (covered > 0) cells.push([cell, covered]);
  }
  return cells;
}

/** The badge drawn as a `size` x `size` RGBA picture (size a positive integer). */
export function renderMarquelle(artwork: MarquelleArtwork, size: number): RgbaImage {
  if (!Number.isInteger(size) || size < 1) {
    throw new RangeError(`badge size must be a positive integer: ${size}`);
  }
  const palette = artwork.palette.map(linearColour);
  const spans = Array.from({ length: size }, (_, index) => coverage(index, size));
  const data = new Uint8ClampedArray(size * size * 4);

  for (let row = 0; row < size; row += 1) {
    for (let column = 0; column < size; column += 1) {
      let red = 0;
      let green = 0;
      let blue = 0;
      let weight = 0;
      for (const [sourceRow, height] of spans[row] ?? []) {
        for (const [sourceColumn, width] of spans[column] ?? []) {
          const index = artwork.pixels[sourceRow * marquelleSide + sourceColumn] ?? -1;
          const colour = palette[index] ?? fallbackColour;
          const area = height * width;
          red += colour[0] * area;
          green += colour[1] * area;
          blue += colour[2] * area;
          weight += area;
        }
      }
      const at = (row * size + column) * 4;
      data[at] = toSrgb(red / weight);
      data[at + 1] = toSrgb(green / weight);
      data[at + 2] = toSrgb(blue / weight);
      data[at + 3] = 255;
    }
  }
  return { width: size, height: size, data };
}

/**
 * The side, in device pixels, at which a badge canvas `width` CSS pixels wide
 * is drawn: sharp on high-density screens, and never below 8 pixels, under
 * which the badge is an unreadable smear anyway.
 */
export function marquelleCanvasSide(width: number, devicePixelRatio: number | undefined): number {
  const ratio = devicePixelRatio !== undefined && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return Math.max(8, Math.round(width * ratio));
}
