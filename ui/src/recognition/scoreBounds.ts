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
// scores are known, up to the rounding of the 32-bit descriptors, from the
// sums of the patch's colours and fields over a few rectangles (the
// template's areas of one entry), which summed-area tables of the patch
// give at four corners each; the bound adds a margin for that rounding
// that is many times the largest difference it can make.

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
/** A template with more rectangles of equal pixels than this gets no bound (it is always scored). */
const maxRectangles = 1024;
/** Corners per side of the cell grid of the fields' tables (cells of 2 x 2 pixels). */
const cellCorners = patchSide / 2 + 1;
/** Corners per side of the pixel grid of the colours' table. */
const pixelCorners = patchSide + 1;

/**
 * What a template's bound needs of the patch, as sums over rectangles: the
 * template split into rectangles of one palette entry, each rectangle's sum
 * being four corners of a summed-area table of the unturned patch (a
 * rectangle of a turned patch is a rectangle of the unturned one). Per
 * rotation and entry, its corners in the fields' table (where a corner at
 * an odd pixel is the mean of the two or four cell corners around it) and
 * in the colour table; corners that rectangles of one entry share are
 * merged.
 */
interface TemplateTerms {
  /** Per rotation k and entry e: field terms up to fieldEnds[k * entries + e]. */
  fieldEnds: Uint32Array;
  /** Corner indices in a fields' table (times 4: the four fields lie side by side). */
  fieldAt: Uint32Array;
  fieldWeight: Float64Array;
  /** Per rotation k and entry e: colour terms up to colourEnds[k * entries + e]. */
  colourEnds: Uint32Array;
  /** Corner indices in the colour table (times 3: red, green and blue side by side). */
  colourAt: Uint32Array;
  colourWeight: Float64Array;
}

/**
 * What the bounds need of each template, made with the catalogue (a large
 * catalogue's first frames bound nearly every template, and a frame that
 * made them would run into its time limits): its terms, the pixels of each entry in all and per
 * 8 x 8 block, and for each gray grid and for the edges the matrix of the
 * entries' coverages against each other.
 */
export interface TemplateShapes {
  /** The templates' palette indices and palette sizes. */
  pixels: Uint8Array;
  sizes: Uint8Array;
  /**
   * Per template, its terms, null when it has too many rectangles to be
   * worth a bound; undefined until made.
   */
  terms: (TemplateTerms | null | undefined)[];
  /** `count` x 16 pixel counts per entry. */
  entryPixels: Uint16Array;
  /** `count` x 64 blocks x 16 entries: the entry's pixels in each 8 x 8 block. */
  blockPixels: Uint8Array;
  /** Per template, where its four coverage matrices (8, 16, 32 grid, edges; p x p each) start. */
  matrixStarts: Uint32Array;
  matrices: Float64Array;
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

/** The shapes of `count` templates (palette indices `pixels`, palette sizes `sizes`). */
export function buildShapes(pixels: Uint8Array, sizes: Uint8Array, count: number): TemplateShapes {
  const matrixStarts = new Uint32Array(count + 1);
  let matrixLength = 0;
  for (let t = 0; t < count; t += 1) {
    matrixStarts[t] = matrixLength;
    matrixLength += 4 * sizes[t]! * sizes[t]!;
  }
  matrixStarts[count] = matrixLength;
  const shapes: TemplateShapes = {
    pixels,
    sizes,
    terms: new Array<TemplateTerms | null | undefined>(count),
    entryPixels: new Uint16Array(count * maxEntries),
    blockPixels: new Uint8Array(count * 64 * maxEntries),
    matrixStarts,
    matrices: new Float64Array(matrixLength),
  };
  for (let t = 0; t < count; t += 1) shapeOf(shapes, t);
  return shapes;
}

// Scratch of the rectangles: one row's runs and the runs still open above
// it (start, end, entry, top row each), and the rectangles found.
const rowRuns = new Int32Array(patchSide * 3);
const openRuns = [new Int32Array(patchSide * 4), new Int32Array(patchSide * 4)];
const rectangleScratch = new Int32Array(maxRectangles * 5);

/**
 * The rectangles of one entry each that tile the template at `base`:
 * runs of equal pixels along each row, stacked while the rows below repeat
 * them. Each is (top, left, bottom, right, entry), bottom and right
 * exclusive, in the scratch; returns how many, or -1 when there are more
 * than `maxRectangles`.
 */
function rectanglesOf(pixels: Uint8Array, base: number): number {
  let found = 0;
  let open = openRuns[0]!;
  let openCount = 0;
  const close = (o: number, row: number): boolean => {
    if (found === maxRectangles) return false;
    const at = found * 5;
    rectangleScratch[at] = open[o + 3]!;
    rectangleScratch[at + 1] = open[o]!;
    rectangleScratch[at + 2] = row;
    rectangleScratch[at + 3] = open[o + 1]!;
    rectangleScratch[at + 4] = open[o + 2]!;
    found += 1;
    return true;
  };
  for (let row = 0; row <= patchSide; row += 1) {
    let runs = 0;
    if (row < patchSide) {
      const rowStart = base + row * patchSide;
      let start = 0;
      let entry = pixels[rowStart]!;
      for (let column = 1; column <= patchSide; column += 1) {
        const next = column < patchSide ? pixels[rowStart + column]! : -1;
        if (next === entry) continue;
        rowRuns[runs * 3] = start;
        rowRuns[runs * 3 + 1] = column;
        rowRuns[runs * 3 + 2] = entry;
        runs += 1;
        start = column;
        entry = next;
      }
    }
    // A run that repeats one of the row above extends its rectangle; the
    // rest of the row above closes. Both lists run left to right.
    const next = open === openRuns[0] ? openRuns[1]! : openRuns[0]!;
    let nextCount = 0;
    let o = 0;
    for (let r = 0; r < runs; r += 1) {
      const start = rowRuns[r * 3]!;
      const end = rowRuns[r * 3 + 1]!;
      const entry = rowRuns[r * 3 + 2]!;
      while (o < openCount * 4 && open[o]! < start) {
        if (!close(o, row)) return -1;
        o += 4;
      }
      const at = nextCount * 4;
      next[at] = start;
      next[at + 1] = end;
      next[at + 2] = entry;
      if (o < openCount * 4 && open[o] === start && open[o + 1] === end && open[o + 2] === entry) {
        next[at + 3] = open[o + 3]!;
        o += 4;
      } else {
        next[at + 3] = row;
      }
      nextCount += 1;
    }
    for (; o < openCount * 4; o += 4) if (!close(o, row)) return -1;
    open = next;
    openCount = nextCount;
  }
  return found;
}

/**
 * The corner of the unturned patch's table (of `side` + 1 corners per
 * side) that corner `index` of a patch turned by `k` lies on.
 */
function turnedCorner(k: number, index: number, side: number): number {
  const corners = side + 1;
  const y = Math.floor(index / corners);
  const x = index - y * corners;
  switch (k) {
    case 1:
      return (side - x) * corners + y;
    case 2:
      return (side - y) * corners + (side - x);
    case 3:
      return x * corners + (side - y);
    default:
      return index;
  }
}

/**
 * Weights on the corners of a table, gathered for one entry: `weights`
 * per corner index, and the indices touched, to read and clear them.
 */
interface CornerTerms {
  weights: Float64Array;
  touched: Int32Array;
  count: number;
}

function cornerTerms(corners: number): CornerTerms {
  return { weights: new Float64Array(corners), touched: new Int32Array(corners), count: 0 };
}

function addCorner(terms: CornerTerms, at: number, weight: number): void {
  if (terms.weights[at] === 0) {
    terms.touched[terms.count] = at;
    terms.count += 1;
  }
  terms.weights[at] = terms.weights[at]! + weight;
}

/** Adds `weight` x the value at pixel corner (y, x) of a table on the cells' corners. */
function addCellCorner(terms: CornerTerms, y: number, x: number, weight: number): void {
  // The table's sums grow linearly across a cell in each direction, so a
  // corner at an odd pixel is the mean of the cell corners on either side.
  const y0 = y >> 1;
  const x0 = x >> 1;
  const y1 = y0 + (y & 1);
  const x1 = x0 + (x & 1);
  const share = weight / ((y1 - y0 + 1) * (x1 - x0 + 1));
  for (let cy = y0; cy <= y1; cy += 1) {
    for (let cx = x0; cx <= x1; cx += 1) addCorner(terms, cy * cellCorners + cx, share);
  }
}

function addPixelCorner(terms: CornerTerms, y: number, x: number, weight: number): void {
  addCorner(terms, y * pixelCorners + x, weight);
}

/** Adds the sum over the rectangle `r` (top, left, bottom, right) to `terms`, with `corner` adding one corner. */
function addRectangle(
  terms: CornerTerms,
  r: Int32Array,
  at: number,
  corner: (terms: CornerTerms, y: number, x: number, weight: number) => void,
): void {
  corner(terms, r[at + 2]!, r[at + 3]!, 1);
  corner(terms, r[at]!, r[at + 3]!, -1);
  corner(terms, r[at + 2]!, r[at + 1]!, -1);
  corner(terms, r[at]!, r[at + 1]!, 1);
}

// Scratch of the terms: the unturned template's, per entry.
const fieldCorners = cornerTerms(cellCorners * cellCorners);
const colourCorners = cornerTerms(pixelCorners * pixelCorners);
// A rectangle adds at most 4 corners to the colours and 16 to the fields (an odd corner splits in 4).
const unturnedAt = new Uint32Array(maxRectangles * 20);
const unturnedWeight = new Float64Array(unturnedAt.length);
const unturnedEnds = new Uint32Array(2 * maxEntries);

/** Moves the non-zero weights of `terms` to the unturned scratch from `from`, clears them, and returns the end. */
function flush(terms: CornerTerms, from: number): number {
  let end = from;
  for (let i = 0; i < terms.count; i += 1) {
    const index = terms.touched[i]!;
    const weight = terms.weights[index]!;
    terms.weights[index] = 0;
    // Shared corners cancel exactly (the weights are sums of halves and quarters).
    if (weight === 0) continue;
    unturnedAt[end] = index;
    unturnedWeight[end] = weight;
    end += 1;
  }
  terms.count = 0;
  return end;
}

/**
 * The terms of the first `count` rectangles of the scratch, of a template
 * of `entries` entries: found for the unturned template, then carried to
 * each turn. A quarter turn carries a rectangle's corners onto the corners
 * of a rectangle of the unturned patch, each onto one of the other sign
 * (for the half turn, of the same sign).
 */
function termsOf(count: number, entries: number): TemplateTerms {
  // Per entry, its field terms and then its colour terms.
  let end = 0;
  for (let e = 0; e < entries; e += 1) {
    for (let r = 0; r < count; r += 1) {
      const at = r * 5;
      if (rectangleScratch[at + 4] !== e) continue;
      addRectangle(fieldCorners, rectangleScratch, at, addCellCorner);
      addRectangle(colourCorners, rectangleScratch, at, addPixelCorner);
    }
    end = flush(fieldCorners, end);
    unturnedEnds[e * 2] = end;
    end = flush(colourCorners, end);
    unturnedEnds[e * 2 + 1] = end;
  }
  const fieldEnds = new Uint32Array(4 * entries);
  const colourEnds = new Uint32Array(4 * entries);
  let fieldCount = 0;
  let colourCount = 0;
  for (let e = 0; e < entries; e += 1) {
    const from = e === 0 ? 0 : unturnedEnds[e * 2 - 1]!;
    fieldCount += unturnedEnds[e * 2]! - from;
    colourCount += unturnedEnds[e * 2 + 1]! - unturnedEnds[e * 2]!;
  }
  const fieldAt = new Uint32Array(4 * fieldCount);
  const fieldWeight = new Float64Array(4 * fieldCount);
  const colourAt = new Uint32Array(4 * colourCount);
  const colourWeight = new Float64Array(4 * colourCount);
  let fields = 0;
  let colours = 0;
  for (let k = 0; k < 4; k += 1) {
    const sign = k === 2 || k === 0 ? 1 : -1;
    for (let e = 0; e < entries; e += 1) {
      const from = e === 0 ? 0 : unturnedEnds[e * 2 - 1]!;
      for (let i = from; i < unturnedEnds[e * 2]!; i += 1) {
        fieldAt[fields] = turnedCorner(k, unturnedAt[i]!, cellCorners - 1) * 4;
        fieldWeight[fields] = sign * unturnedWeight[i]!;
        fields += 1;
      }
      fieldEnds[k * entries + e] = fields;
      for (let i = unturnedEnds[e * 2]!; i < unturnedEnds[e * 2 + 1]!; i += 1) {
        colourAt[colours] = turnedCorner(k, unturnedAt[i]!, pixelCorners - 1) * 3;
        colourWeight[colours] = sign * unturnedWeight[i]!;
        colours += 1;
      }
      colourEnds[k * entries + e] = colours;
    }
  }
  return { fieldEnds, fieldAt, fieldWeight, colourEnds, colourAt, colourWeight };
}

/** Makes the shape of template `t` and returns its terms (null: no bound). */
function shapeOf(shapes: TemplateShapes, t: number): TemplateTerms | null {
  const made = shapes.terms[t];
  if (made !== undefined) return made;
  const { pixels, entryPixels, blockPixels, matrixStarts, matrices } = shapes;
  const base = t * patchPixels;
  const entries = shapes.sizes[t]!;
  const rectangles = rectanglesOf(pixels, base);
  const terms = rectangles < 0 ? null : termsOf(rectangles, entries);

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
  shapes.terms[t] = terms;
  return terms;
}

/**
 * A patch prepared for bounding at any rotation: the summed-area tables of
 * its red, green and blue, and of each pixel's share of the gray fields and
 * of the edge weights of its unturned descriptor (a cell's value divided by
 * its area) on the corners of the 2 x 2-pixel cells, over which every field
 * is constant. A turned descriptor's fields are the unturned one's in
 * turned places, up to the rounding of its scaling, which the bounds'
 * margins leave far behind.
 */
export interface PreparedPatch {
  /** 65 x 65 corners x 3 channels (whole numbers: sums of bytes). */
  colourTable: Int32Array;
  /** 33 x 33 corners x 4 fields (gray8, gray16, gray32, edges). */
  fieldTable: Float64Array;
  /** Per rotation, the descriptor's vector (not copied). */
  vectors: readonly Float32Array[];
}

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

/**
 * Prepares `patch` (an unturned RGBA patch) for bounding, with `vectors`
 * its descriptors at rotations 0 to 3.
 */
export function preparePatch(
  patch: Uint8Array,
  vectors: readonly Float32Array[],
  out: PreparedPatch,
): void {
  out.vectors = vectors;
  const colours = out.colourTable;
  // The top row of corners and the left column stay 0.
  for (let row = 0; row < patchSide; row += 1) {
    let r = 0;
    let g = 0;
    let b = 0;
    const above = row * pixelCorners * 3;
    const at = above + pixelCorners * 3;
    for (let column = 0; column < patchSide; column += 1) {
      const from = (row * patchSide + column) * 4;
      r += patch[from]!;
      g += patch[from + 1]!;
      b += patch[from + 2]!;
      const corner = (column + 1) * 3;
      colours[at + corner] = colours[above + corner]! + r;
      colours[at + corner + 1] = colours[above + corner + 1]! + g;
      colours[at + corner + 2] = colours[above + corner + 2]! + b;
    }
  }
  const vector = vectors[0]!;
  edgeWeights(vector, weightScratch);
  const fields = out.fieldTable;
  const steps = cellCorners - 1;
  for (let pair = 0; pair < steps; pair += 1) {
    let g8 = 0;
    let g16 = 0;
    let g32 = 0;
    let edge = 0;
    const above = pair * cellCorners * 4;
    const at = above + cellCorners * 4;
    for (let step = 0; step < steps; step += 1) {
      // Each cell holds 4 pixels of its share.
      const cell16 = (pair >> 1) * 16 + (step >> 1);
      g8 += vector[gray8Offset + (pair >> 2) * 8 + (step >> 2)]! * 0.0625;
      g16 += vector[gray16Offset + cell16]! * 0.25;
      g32 += vector[gray32Offset + pair * 32 + step]!;
      edge += weightScratch[cell16]! * 0.25;
      const corner = at + (step + 1) * 4;
      const up = above + (step + 1) * 4;
      fields[corner] = fields[up]! + g8;
      fields[corner + 1] = fields[up + 1]! + g16;
      fields[corner + 2] = fields[up + 2]! + g32;
      fields[corner + 3] = fields[up + 3]! + edge;
    }
  }
}

export function preparedPatch(): PreparedPatch {
  return {
    colourTable: new Int32Array(pixelCorners * pixelCorners * 3),
    fieldTable: new Float64Array(cellCorners * cellCorners * 4),
    vectors: [],
  };
}

// Per-entry sums of one template against one prepared patch.
const entryCount = new Float64Array(maxEntries);
const entrySums = new Float64Array(maxEntries * 7);
const means = new Float64Array(maxEntries * 3);
const weights = new Float64Array(maxEntries);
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
 * Per pair slot (see `structureBound`): the plain and the recoloured
 * template's structure bounds (NaN for a template that gets no recolour)
 * and the recoloured template's paint.
 */
const pairSlots = 64;
const pairStructure = new Float64Array(pairSlots * 2);
const pairPaint = new Float64Array(pairSlots * maxEntries * 3);

/**
 * The cheap first look at an upper bound on the score (plain and
 * recoloured alike, so on their larger) of template `t` against the
 * prepared patch at rotation `k`: the bounds on the structure and edges
 * terms, with the colour term at its most (1). Infinity when the template
 * has no bound. What `scoreBound` needs on top is kept in `slot` (0 to
 * 63). `colours` are the store's palette colours (16 x 3 per template),
 * `paletteSize` the template's entries.
 */
export function structureBound(
  shapes: TemplateShapes,
  t: number,
  k: number,
  paletteSize: number,
  colours: Uint8Array,
  prepared: PreparedPatch,
  keepsContrasts: (t: number, means: Float64Array, counts: Float64Array) => boolean,
  slot: number,
): number {
  const terms = shapeOf(shapes, t);
  if (terms === null) {
    pairStructure[slot * 2] = Infinity;
    pairStructure[slot * 2 + 1] = NaN;
    return Infinity;
  }
  const colourTable = prepared.colourTable;
  const fieldTable = prepared.fieldTable;
  const { fieldEnds, fieldAt, fieldWeight, colourEnds, colourAt, colourWeight } = terms;
  let field = k === 0 ? 0 : fieldEnds[k * paletteSize - 1]!;
  let colour = k === 0 ? 0 : colourEnds[k * paletteSize - 1]!;
  for (let e = 0; e < paletteSize; e += 1) {
    entryCount[e] = shapes.entryPixels[t * maxEntries + e]!;
    let r = 0;
    let g = 0;
    let b = 0;
    for (const end = colourEnds[k * paletteSize + e]!; colour < end; colour += 1) {
      const at = colourAt[colour]!;
      const w = colourWeight[colour]!;
      r += w * colourTable[at]!;
      g += w * colourTable[at + 1]!;
      b += w * colourTable[at + 2]!;
    }
    let g8 = 0;
    let g16 = 0;
    let g32 = 0;
    let edge = 0;
    for (const end = fieldEnds[k * paletteSize + e]!; field < end; field += 1) {
      const at = fieldAt[field]!;
      const w = fieldWeight[field]!;
      g8 += w * fieldTable[at]!;
      g16 += w * fieldTable[at + 1]!;
      g32 += w * fieldTable[at + 2]!;
      edge += w * fieldTable[at + 3]!;
    }
    const at = e * 7;
    entrySums[at] = r;
    entrySums[at + 1] = g;
    entrySums[at + 2] = b;
    entrySums[at + 3] = g8;
    entrySums[at + 4] = g16;
    entrySums[at + 5] = g32;
    entrySums[at + 6] = edge;
  }

  // The plain template: its own palette's luma.
  for (let e = 0; e < paletteSize; e += 1) {
    const at = (t * maxEntries + e) * 3;
    weights[e] = lumaOf(colours[at]!, colours[at + 1]!, colours[at + 2]!);
  }
  const plain = fieldsBound(shapes, t, paletteSize);
  pairStructure[slot * 2] = plain;
  pairStructure[slot * 2 + 1] = NaN;

  // The recoloured template, when the patch's colours keep the template's contrasts.
  for (let e = 0; e < paletteSize; e += 1) {
    const n = entryCount[e]!;
    for (let c = 0; c < 3; c += 1) means[e * 3 + c] = n > 0 ? entrySums[e * 7 + c]! / n : 0;
  }
  if (!keepsContrasts(t, means, entryCount)) return plain + 0.15 + baseMargin;
  let mean = 0;
  let meanSquare = 0;
  const paint = slot * maxEntries * 3;
  for (let e = 0; e < paletteSize; e += 1) {
    const r = Math.trunc(means[e * 3]!);
    const g = Math.trunc(means[e * 3 + 1]!);
    const b = Math.trunc(means[e * 3 + 2]!);
    pairPaint[paint + e * 3] = r;
    pairPaint[paint + e * 3 + 1] = g;
    pairPaint[paint + e * 3 + 2] = b;
    const y = lumaOf(r, g, b);
    weights[e] = y;
    mean += (entryCount[e]! * y) / patchPixels;
    meanSquare += (entryCount[e]! * y * y) / patchPixels;
  }
  // A recoloured template too flat to describe scores nothing.
  const contrast = Math.sqrt(Math.max(0, meanSquare - mean * mean));
  if (contrast < minContrast - 1e-6) return plain + 0.15 + baseMargin;
  const recoloured = fieldsBound(shapes, t, paletteSize);
  pairStructure[slot * 2 + 1] = recoloured;
  return Math.max(plain, recoloured) + 0.15 + baseMargin;
}

/**
 * The upper bound on the score of the template and rotation that
 * `structureBound` last looked at in `slot`, with their colour terms: at
 * most that first look. `vector` is the patch's descriptor at that
 * rotation, and the template's vector lies at `templateOffset` of
 * `templateVector`.
 */
export function colourBound(
  shapes: TemplateShapes,
  t: number,
  paletteSize: number,
  vector: Float32Array,
  templateVector: Float32Array,
  templateOffset: number,
  slot: number,
): number {
  const plainStructure = pairStructure[slot * 2]!;
  if (plainStructure === Infinity) return Infinity;
  let colourDifference = 0;
  for (let i = 0; i < colorLength; i += 1) {
    colourDifference += Math.abs(
      vector[colorOffset + i]! - templateVector[templateOffset + colorOffset + i]!,
    );
  }
  const plainColour = Math.max(0, 1 - (6 * colourDifference) / colorLength);
  const plain = plainStructure + 0.15 * plainColour;
  const recolouredStructure = pairStructure[slot * 2 + 1]!;
  if (Number.isNaN(recolouredStructure)) return plain + baseMargin;
  const recolouredColour = recolouredColourTerm(shapes, t, paletteSize, vector, slot);
  return Math.max(plain, recolouredStructure + 0.15 * recolouredColour) + baseMargin;
}

/**
 * An upper bound on the score (plain and recoloured alike, so on their
 * larger) of template `t` against the prepared patch at rotation `k`, or
 * Infinity when the template has no bound: `colourBound` after
 * `structureBound`.
 */
export function scoreBound(
  shapes: TemplateShapes,
  t: number,
  k: number,
  paletteSize: number,
  colours: Uint8Array,
  prepared: PreparedPatch,
  templateVector: Float32Array,
  templateOffset: number,
  keepsContrasts: (t: number, means: Float64Array, counts: Float64Array) => boolean,
): number {
  structureBound(shapes, t, k, paletteSize, colours, prepared, keepsContrasts, 0);
  return colourBound(
    shapes,
    t,
    paletteSize,
    prepared.vectors[k]!,
    templateVector,
    templateOffset,
    0,
  );
}

/** The colour term of the template painted in the paint of `slot`, from its entries' pixels per block. */
function recolouredColourTerm(
  shapes: TemplateShapes,
  t: number,
  paletteSize: number,
  vector: Float32Array,
  slot: number,
): number {
  const paint = slot * maxEntries * 3;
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
      r += n * pairPaint[paint + e * 3]!;
      g += n * pairPaint[paint + e * 3 + 1]!;
      b += n * pairPaint[paint + e * 3 + 2]!;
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
function fieldsBound(shapes: TemplateShapes, t: number, paletteSize: number): number {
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
