// Descriptors of 64 x 64 RGBA patches and the scores between them: plain
// arithmetic over flat 32-bit float vectors, so that the catalogue's
// templates live in one contiguous store and matching a patch walks it
// without an object per template.

import type { CatalogItem } from "./types";

/** Side of a badge and of a rectified patch, in pixels. */
export const patchSide = 64;
/** Pixels of a patch. */
export const patchPixels = patchSide * patchSide;
/** Bytes of an RGBA patch. */
export const patchBytes = patchPixels * 4;

// Each descriptor is one vector of 2,048 floats; its fields sit at fixed
// offsets so that a dot product of one field is a walk over a slice.
export const gray8Offset = 0;
export const gray8Length = 64;
export const gray16Offset = gray8Offset + gray8Length;
export const gray16Length = 256;
export const gray32Offset = gray16Offset + gray16Length;
export const gray32Length = 1024;
export const edgesOffset = gray32Offset + gray32Length;
export const edgesLength = 512;
export const colorOffset = edgesOffset + edgesLength;
export const colorLength = 192;
/** Floats of one descriptor vector. */
export const descriptorLength = colorOffset + colorLength;

/** Below this standard deviation of luma a patch is too flat to tell anything apart. */
export const minContrast = 6;

/** The descriptor of a patch: its vector and the standard deviation of its luma. */
export interface PatchDescriptor {
  vector: Float32Array;
  contrast: number;
}

/** Rotations are quarter turns clockwise, 0 to 3. */
export type Rotation = 0 | 1 | 2 | 3;
export const rotations: readonly Rotation[] = [0, 1, 2, 3];

/** The failure of a patch that is not 64 x 64 RGBA. */
export const patchSizeError = "Marquelle patches must be 64 by 64.";
/** The failure of a pixel whose palette index names no colour. */
export const paletteIndexError = "Invalid Marquelle palette index.";

/** The source pixel index that output pixel (row, column) of a patch turned by `k` reads. */
export function turnedSource(k: Rotation, row: number, column: number): number {
  const last = patchSide - 1;
  switch (k) {
    case 0:
      return row * patchSide + column;
    case 1:
      return (last - column) * patchSide + row;
    case 2:
      return (last - row) * patchSide + (last - column);
    case 3:
      return column * patchSide + (last - row);
  }
}

/**
 * For each rotation, the source pixel of every output pixel in row-major
 * order: the turn becomes a table lookup instead of a branch per pixel.
 */
const turnTables: readonly Uint16Array[] = rotations.map((k) => {
  const table = new Uint16Array(patchPixels);
  for (let row = 0; row < patchSide; row += 1) {
    for (let column = 0; column < patchSide; column += 1) {
      table[row * patchSide + column] = turnedSource(k, row, column);
    }
  }
  return table;
});

/** The source pixel of every output pixel of a patch turned by `k`, in row-major order. */
export function turnTable(k: Rotation): Uint16Array {
  return turnTables[k]!;
}

/** A copy of an RGBA patch turned by `k` quarter turns clockwise. */
export function turnPatch(patch: Uint8Array, k: Rotation, out?: Uint8Array): Uint8Array {
  const turned = out ?? new Uint8Array(patchBytes);
  const table = turnTables[k]!;
  for (let to = 0; to < patchPixels; to += 1) {
    const from = table[to]! * 4;
    const at = to * 4;
    turned[at] = patch[from]!;
    turned[at + 1] = patch[from + 1]!;
    turned[at + 2] = patch[from + 2]!;
    turned[at + 3] = patch[from + 3]!;
  }
  return turned;
}

/** Divides `vector[offset, offset + length)` by its Euclidean norm when that exceeds 1e-6. */
function normalizeSlice(vector: Float32Array, offset: number, length: number): void {
  let sum = 0;
  for (let i = offset; i < offset + length; i += 1) sum += vector[i]! * vector[i]!;
  const norm = Math.sqrt(sum);
  if (norm <= 1e-6) return;
  for (let i = offset; i < offset + length; i += 1) vector[i] = vector[i]! / norm;
}

/** Scales a whole vector to unit length (when its norm exceeds 1e-6). */
export function normalizeVector(vector: Float32Array): Float32Array {
  normalizeSlice(vector, 0, vector.length);
  return vector;
}

/**
 * Writes the block means of a `grid` x `grid` lattice, given their sums
 * over `area` pixels each, into `vector` at `offset`, then removes their
 * mean and scales them to unit length. `raw`, when given, receives the
 * means before they are changed.
 */
function blockGrid(
  sums: Float64Array,
  grid: number,
  area: number,
  vector: Float32Array,
  offset: number,
  raw?: Float32Array,
): void {
  const cells = grid * grid;
  for (let i = 0; i < cells; i += 1) vector[offset + i] = sums[i]! / area;
  if (raw) raw.set(vector.subarray(offset, offset + cells));
  let mean = 0;
  for (let i = 0; i < cells; i += 1) mean += vector[offset + i]!;
  mean /= cells;
  for (let i = 0; i < cells; i += 1) vector[offset + i] = vector[offset + i]! - mean;
  normalizeSlice(vector, offset, cells);
}

/** Adds each 2 x 2 group of cells of a `grid` x `grid` lattice of sums into one cell of `out`. */
function halveGrid(sums: Float64Array, grid: number, out: Float64Array): void {
  const half = grid / 2;
  for (let gy = 0; gy < half; gy += 1) {
    for (let gx = 0; gx < half; gx += 1) {
      const at = gy * 2 * grid + gx * 2;
      out[gy * half + gx] = sums[at]! + sums[at + 1]! + sums[at + grid]! + sums[at + grid + 1]!;
    }
  }
}

/**
 * What one pass over the pixels of a patch gathers, the rest of the
 * descriptor being made from it: the luma sums of the 2 x 2-pixel cells
 * (each pixel's luma rounded to 32 bits first), the red, green and blue
 * sums of the 8 x 8-pixel blocks, and the sum and sum of squares of luma.
 *
 * Luma of 8-bit colour rounded to 32 bits is 0 or a multiple of 2^-27
 * below 256, so any sum of up to 4,096 of them is exact in a double: the
 * cell sums can be added up into the coarser grids in any order and give
 * the very sums that a walk over each block's pixels would.
 */
const cellSums = new Float64Array(gray32Length);
const grid16Sums = new Float64Array(gray16Length);
const grid8Sums = new Float64Array(gray8Length);
const colourSums = new Float64Array(colorLength);
const grid16Scratch = new Float32Array(gray16Length);

/** Clears the sums for a new pass over the pixels. */
function startPixelPass(): void {
  cellSums.fill(0);
  colourSums.fill(0);
}

/** Adds the pixel at (row, column) of colour (r, g, b) and its luma `y` to the pass. */
function addPixel(row: number, column: number, r: number, g: number, b: number, y: number): void {
  const cell = (row >> 1) * 32 + (column >> 1);
  cellSums[cell] = cellSums[cell]! + Math.fround(y);
  const at = ((row >> 3) * 8 + (column >> 3)) * 3;
  colourSums[at] = colourSums[at]! + r;
  colourSums[at + 1] = colourSums[at + 1]! + g;
  colourSums[at + 2] = colourSums[at + 2]! + b;
}

/** The luma of a colour. */
export function lumaOf(r: number, g: number, b: number): number {
  return 0.299 * r + 0.587 * g + 0.114 * b;
}

/**
 * The descriptor made from the pass's sums and the luma totals `sum` and
 * `squares`; without `fine` its gray16 and gray32 fields are left at 0.
 */
function finishDescriptor(
  vector: Float32Array,
  sum: number,
  squares: number,
  fine = true,
): PatchDescriptor {
  vector.fill(0);
  const mean = sum / patchPixels;
  const contrast = Math.sqrt(Math.max(0, squares / patchPixels - mean * mean));

  for (let i = 0; i < colorLength; i += 3) {
    const r = colourSums[i]! / 64;
    const g = colourSums[i + 1]! / 64;
    const b = colourSums[i + 2]! / 64;
    const total = r + g + b;
    // A near-black block has no hue worth comparing: it counts as neutral.
    const neutral = total <= 24;
    vector[colorOffset + i] = neutral ? 1 / 3 : r / total;
    vector[colorOffset + i + 1] = neutral ? 1 / 3 : g / total;
    vector[colorOffset + i + 2] = neutral ? 1 / 3 : b / total;
  }

  halveGrid(cellSums, 32, grid16Sums);
  halveGrid(grid16Sums, 16, grid8Sums);
  blockGrid(grid8Sums, 8, 64, vector, gray8Offset);
  if (fine) {
    blockGrid(grid16Sums, 16, 16, vector, gray16Offset, grid16Scratch);
    blockGrid(cellSums, 32, 4, vector, gray32Offset);
  } else {
    // The edges need the 16 grid's means as the field holds them, before it is scaled.
    for (let i = 0; i < gray16Length; i += 1) grid16Scratch[i] = grid16Sums[i]! / 16;
  }

  // Gradients of the 16 grid, the outer ring left at 0.
  for (let row = 1; row < 15; row += 1) {
    for (let column = 1; column < 15; column += 1) {
      const cell = row * 16 + column;
      vector[edgesOffset + cell * 2] = grid16Scratch[cell + 1]! - grid16Scratch[cell - 1]!;
      vector[edgesOffset + cell * 2 + 1] = grid16Scratch[cell + 16]! - grid16Scratch[cell - 16]!;
    }
  }
  normalizeSlice(vector, edgesOffset, edgesLength);
  return { vector, contrast };
}

/**
 * For each rotation, the 2 x 2-pixel cell and the 8 x 8-pixel block of the
 * unturned patch that each cell and block of the turned patch covers: a
 * quarter turn of 64 x 64 pixels carries aligned cells onto aligned cells.
 */
const cellTurns: readonly Uint16Array[] = rotations.map((k) => {
  const cells = new Uint16Array(gray32Length);
  for (let row = 0; row < 32; row += 1) {
    for (let column = 0; column < 32; column += 1) {
      const from = turnedSource(k, row * 2, column * 2);
      cells[row * 32 + column] = ((from >> 7) << 5) | ((from & 63) >> 1);
    }
  }
  return cells;
});
const blockTurns: readonly Uint8Array[] = rotations.map((k) => {
  const blocks = new Uint8Array(gray8Length);
  for (let row = 0; row < 8; row += 1) {
    for (let column = 0; column < 8; column += 1) {
      const from = turnedSource(k, row * 8, column * 8);
      blocks[row * 8 + column] = ((from >> 9) << 3) | ((from & 63) >> 3);
    }
  }
  return blocks;
});

// The pass over the pixels of the patch being described, shared by its
// four turns: every pixel's luma, and the cell and block sums unturned.
const turnLumas = new Float64Array(patchPixels);
const turnCells = new Float64Array(gray32Length);
const turnColours = new Float64Array(colorLength);

/**
 * Starts describing `patch` at any of its turns (`describeTurn`): one pass
 * over its pixels. The cell and block sums of a turn are those of the
 * unturned patch in another order; being exact (see `cellSums`), they are
 * the very sums a walk over the turned patch would add up. The luma totals
 * are not exact, so each turn adds them up in its own order.
 */
export function startTurns(patch: Uint8Array): void {
  if (patch.length !== patchBytes) throw new Error(patchSizeError);
  startPixelPass();
  for (let row = 0; row < patchSide; row += 1) {
    for (let column = 0; column < patchSide; column += 1) {
      const pixel = row * patchSide + column;
      const from = pixel * 4;
      const r = patch[from]!;
      const g = patch[from + 1]!;
      const b = patch[from + 2]!;
      const y = lumaOf(r, g, b);
      turnLumas[pixel] = y;
      addPixel(row, column, r, g, b, y);
    }
  }
  turnCells.set(cellSums);
  turnColours.set(colourSums);
}

/**
 * The descriptor of the patch given to `startTurns`, turned by `k` quarter
 * turns clockwise, written into `out` when given (2,048 floats). A caller
 * that knows the turn's contrast well enough for its purpose (another
 * turn's, which differs only by the rounding of the luma totals) may hand
 * it in as `contrast`: the totals are then not added up. With `coarse`
 * the gray16 and gray32 fields are left at 0 until `completeTurn`.
 */
export function describeTurn(
  k: Rotation,
  out?: Float32Array,
  contrast?: number,
  coarse = false,
): PatchDescriptor {
  const table = turnTables[k]!;
  let sum = 0;
  let squares = 0;
  if (contrast === undefined) {
    for (let to = 0; to < patchPixels; to += 1) {
      const y = turnLumas[table[to]!]!;
      sum += y;
      squares += y * y;
    }
  }
  const cells = cellTurns[k]!;
  for (let cell = 0; cell < gray32Length; cell += 1) cellSums[cell] = turnCells[cells[cell]!]!;
  const blocks = blockTurns[k]!;
  for (let block = 0; block < gray8Length; block += 1) {
    const from = blocks[block]! * 3;
    colourSums[block * 3] = turnColours[from]!;
    colourSums[block * 3 + 1] = turnColours[from + 1]!;
    colourSums[block * 3 + 2] = turnColours[from + 2]!;
  }
  const descriptor = finishDescriptor(
    out ?? new Float32Array(descriptorLength),
    sum,
    squares,
    !coarse,
  );
  if (contrast !== undefined) descriptor.contrast = contrast;
  return descriptor;
}

/**
 * Adds the gray16 and gray32 fields to `vector`, the coarse descriptor of
 * the patch last given to `startTurns` turned by `k`, as `describeTurn`
 * would have made them.
 */
export function completeTurn(k: Rotation, vector: Float32Array): void {
  const cells = cellTurns[k]!;
  for (let cell = 0; cell < gray32Length; cell += 1) cellSums[cell] = turnCells[cells[cell]!]!;
  halveGrid(cellSums, 32, grid16Sums);
  blockGrid(grid16Sums, 16, 16, vector, gray16Offset);
  blockGrid(cellSums, 32, 4, vector, gray32Offset);
}

/**
 * The descriptor of `patch` turned by `k` quarter turns clockwise. The
 * vector is written into `out` when given (it must hold 2,048 floats).
 */
export function describePatch(
  patch: Uint8Array,
  k: Rotation = 0,
  out?: Float32Array,
): PatchDescriptor {
  startTurns(patch);
  return describeTurn(k, out);
}

/**
 * The descriptor of a palette image: pixel i has colour `colours[entries[from + i]]`
 * (red, green, blue, 4 bytes per entry), with `lumas` the entries' luma.
 * The same as painting the image and describing it at rotation 0.
 */
export function describePalette(
  entries: Uint8Array,
  from: number,
  colours: Uint8Array,
  lumas: Float64Array,
  out: Float32Array,
): PatchDescriptor {
  startPixelPass();
  let sum = 0;
  let squares = 0;
  for (let row = 0; row < patchSide; row += 1) {
    const rowStart = from + row * patchSide;
    for (let column = 0; column < patchSide; column += 1) {
      const entry = entries[rowStart + column]!;
      const y = lumas[entry]!;
      sum += y;
      squares += y * y;
      const at = entry * 4;
      addPixel(row, column, colours[at]!, colours[at + 1]!, colours[at + 2]!, y);
    }
  }
  return finishDescriptor(out, sum, squares);
}

/**
 * The dot product of two slices of equal length, clamped to 0..1: slice
 * `[aOffset, aOffset + length)` of `a` against `[bOffset, ...)` of `b`.
 */
export function clampedDot(
  a: Float32Array,
  b: Float32Array,
  length = a.length,
  aOffset = 0,
  bOffset = 0,
): number {
  let sum = 0;
  for (let i = 0; i < length; i += 1) sum += a[aOffset + i]! * b[bOffset + i]!;
  return Math.min(1, Math.max(0, sum));
}

/**
 * The score of a patch descriptor against a template's vector (at
 * `tOffset` of `t`), 0 to 1: mostly structure at three scales, then edges,
 * then a colour term that falls with the colour difference.
 */
export function scoreDescriptors(
  d: Float32Array,
  dContrast: number,
  t: Float32Array,
  tContrast: number,
  tOffset = 0,
): number {
  if (dContrast < minContrast || tContrast < minContrast) return 0;
  const structure =
    0.25 * clampedDot(d, t, gray8Length, gray8Offset, tOffset + gray8Offset) +
    0.3 * clampedDot(d, t, gray16Length, gray16Offset, tOffset + gray16Offset) +
    0.45 * clampedDot(d, t, gray32Length, gray32Offset, tOffset + gray32Offset);
  const edge = clampedDot(d, t, edgesLength, edgesOffset, tOffset + edgesOffset);
  let difference = 0;
  for (let i = 0; i < colorLength; i += 1) {
    difference += Math.abs(d[colorOffset + i]! - t[tOffset + colorOffset + i]!);
  }
  const colour = Math.max(0, 1 - (6 * difference) / colorLength);
  return 0.65 * structure + 0.2 * edge + 0.15 * colour;
}

/** A palette text "#rrggbb" as red, green and blue. */
export function parseColour(text: string): [number, number, number] {
  return [
    parseInt(text.slice(1, 3), 16),
    parseInt(text.slice(3, 5), 16),
    parseInt(text.slice(5, 7), 16),
  ];
}

/** A catalogue item painted as a 64 x 64 RGBA image. */
export function renderArtwork(item: Pick<CatalogItem, "pixels" | "palette">): Uint8Array {
  const colours = item.palette.map(parseColour);
  const image = new Uint8Array(patchBytes);
  for (let i = 0; i < patchPixels; i += 1) {
    const colour = colours[item.pixels[i] ?? -1];
    if (colour === undefined) throw new Error(paletteIndexError);
    image[i * 4] = colour[0];
    image[i * 4 + 1] = colour[1];
    image[i * 4 + 2] = colour[2];
    image[i * 4 + 3] = 255;
  }
  return image;
}
