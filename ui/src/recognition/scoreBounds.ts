// Upper bounds on what a template can score against a patch, so that the
// matching can leave out the templates that cannot change its answer
// without computing their full scores and recolours.
//
// A template is a palette painting: at each grid of the descriptor its
// block means are a sum over palette entries of (entry's luma) x (the
// entry's coverage of each block). Its dot product with a patch's field
// therefore needs only, per entry, the sum of the patch's field over the
// entry's pixels, and the norm that the field is scaled by needs only the
// entries' coverages against each other (a small matrix per template). The
// same holds for a recoloured template, whose entries are painted in the
// colours that the patch shows. So a template's plain and recoloured
// scores are known, up to the rounding of the 32-bit descriptors, from one
// walk over its runs of equal pixels; the bound adds a margin for that
// rounding that is many times the largest difference it can make.

import {
  colorLength,
  colorOffset,
  edgesOffset,
  gray16Offset,
  gray32Offset,
  gray8Offset,
  lumaOf,
  minContrast,
  patchPixels,
  patchSide,
} from "./descriptors";

/** Palette entries of one template at most. */
const maxEntries = 16;
/** A template with more runs of equal pixels than this gets no bound (it is always scored). */
const maxRuns = 2048;

/**
 * What the bounds need of each template, made when the template is first
 * bounded (most templates never are, and making them all would hold up the
 * catalogue's start): its runs of equal pixels, the
 * pixels of each entry in all and per 8 x 8 block, and for each gray grid
 * and for the edges the matrix of the entries' coverages against each
 * other.
 */
export interface TemplateShapes {
  /** The templates' palette indices and palette sizes. */
  pixels: Uint8Array;
  sizes: Uint8Array;
  /**
   * Per template, its runs of equal pixels along rows (row, first column,
   * column after the last, entry: `packRun`), empty when it has too many
   * to be worth a bound; undefined until the template is first bounded.
   */
  runs: (Uint32Array | undefined)[];
  /** `count` x 16 pixel counts per entry. */
  entryPixels: Uint16Array;
  /** `count` x 64 blocks x 16 entries: the entry's pixels in each 8 x 8 block. */
  blockPixels: Uint8Array;
  /** Per template, where its four coverage matrices (8, 16, 32 grid, edges; p x p each) start. */
  matrixStarts: Uint32Array;
  matrices: Float64Array;
}

function packRun(row: number, start: number, end: number, entry: number): number {
  return (row << 20) | (start << 13) | (end << 6) | entry;
}

// Scratch of the shapes: the entries present in one cell and their pixels.
const cellEntries = new Uint8Array(maxEntries);
const cellCounts = new Float64Array(maxEntries);
const coverage16 = new Float64Array(maxEntries * 256);
const edgeScratch = new Float64Array(maxEntries * 392);

/**
 * Adds to the p x p matrix at `at` the products of the entries' coverages
 * (pixels / cell area) over each cell of a grid of `side` cells, walking
 * each cell's pixels; with `keep16` the 16 grid's coverages go to
 * `coverage16` as well.
 */
function addCoverages(
  pixels: Uint8Array,
  base: number,
  entries: number,
  side: number,
  out: Float64Array,
  at: number,
  keep16: boolean,
): void {
  const size = patchSide / side;
  const area = size * size;
  for (let cellRow = 0; cellRow < side; cellRow += 1) {
    for (let cellColumn = 0; cellColumn < side; cellColumn += 1) {
      let present = 0;
      for (let y = 0; y < size; y += 1) {
        const rowStart = base + (cellRow * size + y) * patchSide + cellColumn * size;
        for (let x = 0; x < size; x += 1) {
          const entry = pixels[rowStart + x]!;
          if (cellCounts[entry] === 0) {
            cellEntries[present] = entry;
            present += 1;
          }
          cellCounts[entry] = cellCounts[entry]! + 1;
        }
      }
      for (let i = 0; i < present; i += 1) {
        const e = cellEntries[i]!;
        const ce = cellCounts[e]! / area;
        if (keep16) coverage16[e * 256 + cellRow * 16 + cellColumn] = ce;
        for (let j = 0; j < present; j += 1) {
          const f = cellEntries[j]!;
          out[at + e * entries + f] = out[at + e * entries + f]! + (ce * cellCounts[f]!) / area;
        }
      }
      for (let i = 0; i < present; i += 1) cellCounts[cellEntries[i]!] = 0;
    }
  }
}

/** The shapes of `count` templates (palette indices `pixels`, palette sizes `sizes`), none made yet. */
export function buildShapes(pixels: Uint8Array, sizes: Uint8Array, count: number): TemplateShapes {
  const matrixStarts = new Uint32Array(count + 1);
  let matrixLength = 0;
  for (let t = 0; t < count; t += 1) {
    matrixStarts[t] = matrixLength;
    matrixLength += 4 * sizes[t]! * sizes[t]!;
  }
  matrixStarts[count] = matrixLength;
  return {
    pixels,
    sizes,
    runs: new Array<Uint32Array | undefined>(count),
    entryPixels: new Uint16Array(count * maxEntries),
    blockPixels: new Uint8Array(count * 64 * maxEntries),
    matrixStarts,
    matrices: new Float64Array(matrixLength),
  };
}

const runScratch = new Uint32Array(patchPixels);

/** Makes the shape of template `t` and returns its runs. */
function shapeOf(shapes: TemplateShapes, t: number): Uint32Array {
  const made = shapes.runs[t];
  if (made !== undefined) return made;
  const { pixels, entryPixels, blockPixels, matrixStarts, matrices } = shapes;
  const base = t * patchPixels;
  const entries = shapes.sizes[t]!;
  // Runs of equal pixels along each row.
  let runCount = 0;
  for (let row = 0; row < patchSide; row += 1) {
    const rowStart = base + row * patchSide;
    let start = 0;
    let entry = pixels[rowStart]!;
    for (let column = 1; column < patchSide; column += 1) {
      const next = pixels[rowStart + column]!;
      if (next === entry) continue;
      runScratch[runCount] = packRun(row, start, column, entry);
      runCount += 1;
      start = column;
      entry = next;
    }
    runScratch[runCount] = packRun(row, start, patchSide, entry);
    runCount += 1;
  }
  const runs = runCount > maxRuns ? new Uint32Array(0) : runScratch.slice(0, runCount);

  for (let i = 0; i < patchPixels; i += 1) {
    const entry = pixels[base + i]!;
    entryPixels[t * maxEntries + entry] = entryPixels[t * maxEntries + entry]! + 1;
    const block = ((i >> 9) << 3) | ((i & 63) >> 3);
    const at = (t * 64 + block) * maxEntries + entry;
    blockPixels[at] = blockPixels[at]! + 1;
  }

  // The coverage matrices of the three gray grids and of the edges.
  const start = matrixStarts[t]!;
  const square = entries * entries;
  addCoverages(pixels, base, entries, 8, matrices, start, false);
  coverage16.fill(0, 0, entries * 256);
  addCoverages(pixels, base, entries, 16, matrices, start + square, true);
  addCoverages(pixels, base, entries, 32, matrices, start + 2 * square, false);
  // Edges of each entry's 16-grid coverage: the inner cells' pairs.
  for (let e = 0; e < entries; e += 1) {
    let at = e * 392;
    for (let row = 1; row < 15; row += 1) {
      for (let column = 1; column < 15; column += 1) {
        const cell = e * 256 + row * 16 + column;
        edgeScratch[at] = coverage16[cell + 1]! - coverage16[cell - 1]!;
        edgeScratch[at + 1] = coverage16[cell + 16]! - coverage16[cell - 16]!;
        at += 2;
      }
    }
  }
  const edgesAt = start + 3 * square;
  for (let e = 0; e < entries; e += 1) {
    for (let f = e; f < entries; f += 1) {
      let sum = 0;
      for (let i = 0; i < 392; i += 1) sum += edgeScratch[e * 392 + i]! * edgeScratch[f * 392 + i]!;
      matrices[edgesAt + e * entries + f] = sum;
      matrices[edgesAt + f * entries + e] = sum;
    }
  }
  shapes.runs[t] = runs;
  return runs;
}

/**
 * A patch descriptor at one rotation prepared for bounding, in the rotated
 * patch's own pixel order: per row, the running sums of its red, green and
 * blue; and for each pair of rows, which see the same cells of every grid,
 * the running sums over 2-pixel steps of each pixel's share of the gray
 * fields and of the edge weights (a cell's value divided by its area), with
 * that share itself for runs that start or end inside a step.
 */
export interface PreparedPatch {
  /** 3 channels x 64 rows x 65 running sums. */
  colourSums: Float64Array;
  /** 4 fields (gray8, gray16, gray32, edges) x 32 row pairs x 33 running sums. */
  fieldSums: Float64Array;
  /** 4 fields x 32 row pairs x 32 shares of one pixel. */
  fieldShares: Float64Array;
  /** The descriptor's vector (not copied). */
  vector: Float32Array;
}

const rowStride = patchSide + 1;
const colourStride = patchSide * rowStride;
const steps = patchSide / 2;
const stepStride = steps + 1;
const fieldStride = steps * stepStride;
const shareStride = steps * steps;

/** How much each cell of the raw 16 grid adds to the edges' dot product with `vector`. */
function edgeWeights(vector: Float32Array, out: Float64Array): void {
  out.fill(0);
  for (let row = 1; row < 15; row += 1) {
    for (let column = 1; column < 15; column += 1) {
      const cell = row * 16 + column;
      const dx = vector[edgesOffset + cell * 2]!;
      const dy = vector[edgesOffset + cell * 2 + 1]!;
      out[cell + 1] = out[cell + 1]! + dx;
      out[cell - 1] = out[cell - 1]! - dx;
      out[cell + 16] = out[cell + 16]! + dy;
      out[cell - 16] = out[cell - 16]! - dy;
    }
  }
}

const weightScratch = new Float64Array(256);

/** Prepares the descriptor `vector` of `patch` turned by the source table `table`. */
export function preparePatch(
  patch: Uint8Array,
  table: Uint16Array,
  vector: Float32Array,
  out: PreparedPatch,
): void {
  out.vector = vector;
  const colours = out.colourSums;
  for (let row = 0; row < patchSide; row += 1) {
    let r = 0;
    let g = 0;
    let b = 0;
    const at = row * rowStride;
    colours[at] = 0;
    colours[colourStride + at] = 0;
    colours[2 * colourStride + at] = 0;
    for (let column = 0; column < patchSide; column += 1) {
      const from = table[row * patchSide + column]! * 4;
      r += patch[from]!;
      g += patch[from + 1]!;
      b += patch[from + 2]!;
      const next = at + column + 1;
      colours[next] = r;
      colours[colourStride + next] = g;
      colours[2 * colourStride + next] = b;
    }
  }
  edgeWeights(vector, weightScratch);
  const sums = out.fieldSums;
  const shares = out.fieldShares;
  for (let pair = 0; pair < steps; pair += 1) {
    let g8 = 0;
    let g16 = 0;
    let g32 = 0;
    let edge = 0;
    const at = pair * stepStride;
    sums[at] = 0;
    sums[fieldStride + at] = 0;
    sums[2 * fieldStride + at] = 0;
    sums[3 * fieldStride + at] = 0;
    for (let step = 0; step < steps; step += 1) {
      const s8 = vector[gray8Offset + (pair >> 2) * 8 + (step >> 2)]! / 64;
      const cell16 = (pair >> 1) * 16 + (step >> 1);
      const s16 = vector[gray16Offset + cell16]! / 16;
      const s32 = vector[gray32Offset + pair * 32 + step]! / 4;
      const sEdge = weightScratch[cell16]! / 16;
      const share = pair * steps + step;
      shares[share] = s8;
      shares[shareStride + share] = s16;
      shares[2 * shareStride + share] = s32;
      shares[3 * shareStride + share] = sEdge;
      g8 += 2 * s8;
      g16 += 2 * s16;
      g32 += 2 * s32;
      edge += 2 * sEdge;
      const next = at + step + 1;
      sums[next] = g8;
      sums[fieldStride + next] = g16;
      sums[2 * fieldStride + next] = g32;
      sums[3 * fieldStride + next] = edge;
    }
  }
}

export function preparedPatch(): PreparedPatch {
  return {
    colourSums: new Float64Array(3 * colourStride),
    fieldSums: new Float64Array(4 * fieldStride),
    fieldShares: new Float64Array(4 * shareStride),
    vector: new Float32Array(0),
  };
}

// Per-entry sums of one template against one prepared patch.
const entryCount = new Float64Array(maxEntries);
const entrySums = new Float64Array(maxEntries * 7);
const means = new Float64Array(maxEntries * 3);
const weights = new Float64Array(maxEntries);
const paint = new Float64Array(maxEntries * 3);
const centred = new Float64Array(maxEntries);
const fieldBounds = new Float64Array(4);

/** The rounding of a 32-bit descriptor field moves its dot product by less than this over its norm. */
const roundingOverNorm = 1e-2;
/** Added to every bound on top of the field margins. */
const baseMargin = 1e-6;

/**
 * The bound on one clamped dot product of a field whose unscaled vector is
 * the entries' coverages weighted by `weights`: `dot` is its product with
 * the patch's field and `squared` its squared norm.
 */
function fieldBound(dot: number, squared: number): number {
  if (!(squared > 1e-6)) return 1;
  const norm = Math.sqrt(squared);
  return Math.min(1, Math.max(0, dot / norm) + roundingOverNorm / norm + baseMargin);
}

/**
 * An upper bound on the score (plain and recoloured alike, so on their
 * larger) of template `t` against the prepared patch, or Infinity when the
 * template has no bound. `colours` are the store's palette colours (16 x 3
 * per template), `paletteSize` the template's entries.
 */
export function scoreBound(
  shapes: TemplateShapes,
  t: number,
  paletteSize: number,
  colours: Uint8Array,
  prepared: PreparedPatch,
  templateVector: Float32Array,
  templateOffset: number,
  keepsContrasts: (t: number, means: Float64Array, counts: Float64Array) => boolean,
): number {
  const runs = shapeOf(shapes, t);
  if (runs.length === 0) return Infinity;
  const colourSums = prepared.colourSums;
  const fieldSums = prepared.fieldSums;
  const shares = prepared.fieldShares;
  entryCount.fill(0);
  entrySums.fill(0);
  for (let i = 0; i < runs.length; i += 1) {
    const run = runs[i]!;
    const row = run >>> 20;
    const start = (run >>> 13) & 127;
    const end = (run >>> 6) & 127;
    const entry = run & 63;
    entryCount[entry] = entryCount[entry]! + (end - start);
    const at = entry * 7;
    const from = row * rowStride + start;
    const to = row * rowStride + end;
    entrySums[at] = entrySums[at]! + (colourSums[to]! - colourSums[from]!);
    entrySums[at + 1] =
      entrySums[at + 1]! + (colourSums[colourStride + to]! - colourSums[colourStride + from]!);
    entrySums[at + 2] =
      entrySums[at + 2]! +
      (colourSums[2 * colourStride + to]! - colourSums[2 * colourStride + from]!);
    // The fields change every two columns: whole steps from the running
    // sums, and the odd pixel at either end from its share.
    const pair = row >> 1;
    const stepFrom = pair * stepStride + (start >> 1);
    const stepTo = pair * stepStride + (end >> 1);
    const oddStart = start & 1;
    const oddEnd = end & 1;
    const shareStart = pair * steps + (start >> 1);
    const shareEnd = pair * steps + (end >> 1);
    for (let field = 0; field < 4; field += 1) {
      const offset = field * fieldStride;
      let sum = fieldSums[offset + stepTo]! - fieldSums[offset + stepFrom]!;
      if (oddStart) sum -= shares[field * shareStride + shareStart]!;
      if (oddEnd) sum += shares[field * shareStride + shareEnd]!;
      entrySums[at + 3 + field] = entrySums[at + 3 + field]! + sum;
    }
  }
  const vector = prepared.vector;

  // The plain template: its own palette's luma.
  for (let e = 0; e < paletteSize; e += 1) {
    const at = (t * maxEntries + e) * 3;
    weights[e] = lumaOf(colours[at]!, colours[at + 1]!, colours[at + 2]!);
  }
  let colourDifference = 0;
  for (let i = 0; i < colorLength; i += 1) {
    colourDifference += Math.abs(
      vector[colorOffset + i]! - templateVector[templateOffset + colorOffset + i]!,
    );
  }
  const plainColour = Math.max(0, 1 - (6 * colourDifference) / colorLength);
  const plain = structureBound(shapes, t, paletteSize) + 0.15 * plainColour;

  // The recoloured template, when the patch's colours keep the template's contrasts.
  for (let e = 0; e < paletteSize; e += 1) {
    const n = entryCount[e]!;
    for (let c = 0; c < 3; c += 1) means[e * 3 + c] = n > 0 ? entrySums[e * 7 + c]! / n : 0;
  }
  if (!keepsContrasts(t, means, entryCount)) return plain + baseMargin;
  let mean = 0;
  let meanSquare = 0;
  for (let e = 0; e < paletteSize; e += 1) {
    const r = Math.trunc(means[e * 3]!);
    const g = Math.trunc(means[e * 3 + 1]!);
    const b = Math.trunc(means[e * 3 + 2]!);
    paint[e * 3] = r;
    paint[e * 3 + 1] = g;
    paint[e * 3 + 2] = b;
    const y = lumaOf(r, g, b);
    weights[e] = y;
    mean += (entryCount[e]! * y) / patchPixels;
    meanSquare += (entryCount[e]! * y * y) / patchPixels;
  }
  // A recoloured template too flat to describe scores nothing.
  const contrast = Math.sqrt(Math.max(0, meanSquare - mean * mean));
  if (contrast < minContrast - 1e-6) return plain + baseMargin;
  const recolouredColour = recolouredColourTerm(shapes, t, paletteSize, vector);
  const recoloured = structureBound(shapes, t, paletteSize) + 0.15 * recolouredColour;
  return Math.max(plain, recoloured) + baseMargin;
}

/** The colour term of the template painted in `paint`, from its entries' pixels per block. */
function recolouredColourTerm(
  shapes: TemplateShapes,
  t: number,
  paletteSize: number,
  vector: Float32Array,
): number {
  let difference = 0;
  const blocks = shapes.blockPixels;
  for (let block = 0; block < 64; block += 1) {
    let r = 0;
    let g = 0;
    let b = 0;
    const at = (t * 64 + block) * maxEntries;
    for (let e = 0; e < paletteSize; e += 1) {
      const n = blocks[at + e]!;
      if (n === 0) continue;
      r += n * paint[e * 3]!;
      g += n * paint[e * 3 + 1]!;
      b += n * paint[e * 3 + 2]!;
    }
    r /= 64;
    g /= 64;
    b /= 64;
    const total = r + g + b;
    const neutral = total <= 24;
    const i = colorOffset + block * 3;
    difference += Math.abs(vector[i]! - (neutral ? 1 / 3 : r / total));
    difference += Math.abs(vector[i + 1]! - (neutral ? 1 / 3 : g / total));
    difference += Math.abs(vector[i + 2]! - (neutral ? 1 / 3 : b / total));
  }
  // The descriptor keeps these as 32-bit floats: each may differ by a few units in the last place.
  return Math.min(1, Math.max(0, 1 - (6 * difference) / colorLength) + 1e-5);
}

/**
 * The bound on 0.65 structure + 0.2 edge of the template painted with the
 * entry luma in `weights`, from the per-entry sums of the patch's fields.
 */
function structureBound(shapes: TemplateShapes, t: number, paletteSize: number): number {
  // Centring the fields is the same as taking the luma about its mean.
  let mean = 0;
  for (let e = 0; e < paletteSize; e += 1) mean += (entryCount[e]! * weights[e]!) / patchPixels;
  const start = shapes.matrixStarts[t]!;
  const square = paletteSize * paletteSize;
  const matrices = shapes.matrices;
  for (let e = 0; e < paletteSize; e += 1) centred[e] = weights[e]! - mean;
  for (let field = 0; field < 4; field += 1) {
    let dot = 0;
    let squared = 0;
    const matrix = start + field * square;
    for (let e = 0; e < paletteSize; e += 1) {
      const we = centred[e]!;
      dot += we * entrySums[e * 7 + 3 + field]!;
      let row = 0;
      for (let f = 0; f < paletteSize; f += 1)
        row += centred[f]! * matrices[matrix + e * paletteSize + f]!;
      squared += we * row;
    }
    fieldBounds[field] = fieldBound(dot, squared);
  }
  const structure = 0.25 * fieldBounds[0]! + 0.3 * fieldBounds[1]! + 0.45 * fieldBounds[2]!;
  return 0.65 * structure + 0.2 * fieldBounds[3]!;
}
