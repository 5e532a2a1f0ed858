// A bound on the edges part of the coarse score that costs far less than
// the dot product itself. The catalogue's edge fields are written in an
// orthonormal basis found from the templates (each step takes the template
// least explained so far), up to a few dozen vectors; what the basis does
// not explain of a template is kept as its remainder's norm. A patch's dot
// product with a template is then its coefficients' dot product plus at
// most the remainder's share, which bounds it from above.

/** Basis vectors at most. */
const maxBasis = 64;
/** The basis stops growing once no template's remainder is longer than this. */
const explained = 1e-3;

export interface EdgeBasis {
  /** The length of the vectors (the inner edge cells). */
  length: number;
  /** The number of basis vectors. */
  size: number;
  /** `size` orthonormal vectors of `length`. */
  vectors: Float64Array;
  /** Per template, its `size` coefficients. */
  coefficients: Float64Array;
  /** Per template, the norm of what the basis leaves of it. */
  remainders: Float64Array;
  /** Per template, the largest |basis vector . remainder| (rounding keeps it above 0). */
  leaks: Float64Array;
}

/**
 * The basis of `count` vectors of `length` floats stored at `stride` apart
 * from `offset` in `store`.
 */
export function buildEdgeBasis(
  store: Float32Array,
  count: number,
  stride: number,
  offset: number,
  length: number,
): EdgeBasis {
  const rest = new Float64Array(count * length);
  const norms = new Float64Array(count);
  for (let t = 0; t < count; t += 1) {
    let sum = 0;
    for (let i = 0; i < length; i += 1) {
      const v = store[t * stride + offset + i]!;
      rest[t * length + i] = v;
      sum += v * v;
    }
    norms[t] = sum;
  }
  const size = Math.min(maxBasis, count);
  const vectors = new Float64Array(size * length);
  const coefficients = new Float64Array(count * size);
  let made = 0;
  while (made < size) {
    let pick = -1;
    for (let t = 0; t < count; t += 1) if (pick < 0 || norms[t]! > norms[pick]!) pick = t;
    if (pick < 0 || !(Math.sqrt(norms[pick]!) > explained)) break;
    // Orthogonalise the picked remainder once more against the basis, then normalise it.
    const b = vectors.subarray(made * length, (made + 1) * length);
    b.set(rest.subarray(pick * length, (pick + 1) * length));
    for (let j = 0; j < made; j += 1) {
      let dot = 0;
      for (let i = 0; i < length; i += 1) dot += vectors[j * length + i]! * b[i]!;
      for (let i = 0; i < length; i += 1) b[i] = b[i]! - dot * vectors[j * length + i]!;
    }
    let norm = 0;
    for (let i = 0; i < length; i += 1) norm += b[i]! * b[i]!;
    norm = Math.sqrt(norm);
    if (!(norm > explained / 2)) break;
    for (let i = 0; i < length; i += 1) b[i] = b[i]! / norm;
    for (let t = 0; t < count; t += 1) {
      const at = t * length;
      let dot = 0;
      for (let i = 0; i < length; i += 1) dot += b[i]! * rest[at + i]!;
      coefficients[t * size + made] = dot;
      let sum = 0;
      for (let i = 0; i < length; i += 1) {
        const v = rest[at + i]! - dot * b[i]!;
        rest[at + i] = v;
        sum += v * v;
      }
      norms[t] = sum;
    }
    made += 1;
  }
  // The remainders as they stand against the original vectors, and how far
  // rounding left them from orthogonal to the basis.
  const remainders = new Float64Array(count);
  const leaks = new Float64Array(count);
  const remainder = new Float64Array(length);
  for (let t = 0; t < count; t += 1) {
    for (let i = 0; i < length; i += 1) remainder[i] = store[t * stride + offset + i]!;
    for (let j = 0; j < made; j += 1) {
      const c = coefficients[t * size + j]!;
      for (let i = 0; i < length; i += 1)
        remainder[i] = remainder[i]! - c * vectors[j * length + i]!;
    }
    let sum = 0;
    for (let i = 0; i < length; i += 1) sum += remainder[i]! * remainder[i]!;
    remainders[t] = Math.sqrt(sum);
    let leak = 0;
    for (let j = 0; j < made; j += 1) {
      let dot = 0;
      for (let i = 0; i < length; i += 1) dot += vectors[j * length + i]! * remainder[i]!;
      leak = Math.max(leak, Math.abs(dot));
    }
    leaks[t] = leak;
  }
  // Keep only the vectors made, with the coefficients packed to them.
  const packed = new Float64Array(count * made);
  for (let t = 0; t < count; t += 1) {
    for (let j = 0; j < made; j += 1) packed[t * made + j] = coefficients[t * size + j]!;
  }
  return {
    length,
    size: made,
    vectors: vectors.slice(0, made * length),
    coefficients: packed,
    remainders,
    leaks,
  };
}

/** A patch's edge field prepared against a basis. */
export interface EdgeProjection {
  /** Its coefficients in the basis. */
  coefficients: Float64Array;
  /** The norm of what the basis leaves of it. */
  remainder: number;
  /** The sum of the coefficients' magnitudes. */
  spread: number;
}

export function edgeProjection(): EdgeProjection {
  return { coefficients: new Float64Array(maxBasis), remainder: 0, spread: 0 };
}

/**
 * Added under the square root of a patch's remainder: far more than the
 * rounding of its squared norm less its coefficients' squares can take
 * off (tens of units in the last place of numbers up to 1), so that the
 * remainder's norm never comes out short.
 */
const remainderPad = 1e-12;

/**
 * The norm of what a basis of orthonormal vectors leaves of a field whose
 * squared norm is `squared` and whose coefficients in it are the first
 * `size` of `coefficients`: the squared norm less the coefficients'
 * squares, padded against rounding.
 */
export function remainderNorm(squared: number, coefficients: Float64Array, size: number): number {
  let explainedSquares = 0;
  for (let j = 0; j < size; j += 1) explainedSquares += coefficients[j]! * coefficients[j]!;
  return Math.sqrt(Math.max(0, squared - explainedSquares) + remainderPad);
}

/** Projects `length` floats of `vector` from `offset` on the basis into `out`. */
export function projectEdges(
  basis: EdgeBasis,
  vector: Float32Array,
  offset: number,
  out: EdgeProjection,
): void {
  const { length, size } = basis;
  let spread = 0;
  for (let j = 0; j < size; j += 1) {
    let dot = 0;
    for (let i = 0; i < length; i += 1) dot += basis.vectors[j * length + i]! * vector[offset + i]!;
    out.coefficients[j] = dot;
    spread += Math.abs(dot);
  }
  let squared = 0;
  for (let i = 0; i < length; i += 1) squared += vector[offset + i]! * vector[offset + i]!;
  out.remainder = remainderNorm(squared, out.coefficients, size);
  out.spread = spread;
}

/** Added to every bound: many times the rounding of the sums involved. */
export const edgeMargin = 1e-9;

/**
 * An upper bound on the dot product of the projected patch field with the
 * edge field of template `t`: the coefficients' dot product, plus the
 * remainders' product, plus what rounding left of the basis in the
 * template's remainder.
 */
export function edgeBound(basis: EdgeBasis, t: number, patch: EdgeProjection): number {
  const size = basis.size;
  const at = t * size;
  const coefficients = basis.coefficients;
  const own = patch.coefficients;
  let dot = 0;
  for (let j = 0; j < size; j += 1) dot += own[j]! * coefficients[at + j]!;
  return boundFromCoefficients(basis, t, patch, dot);
}

/** The bound of `edgeBound` given the coefficients' dot product `dot`, computed elsewhere. */
export function boundFromCoefficients(
  basis: EdgeBasis,
  t: number,
  patch: EdgeProjection,
  dot: number,
): number {
  return dot + patch.remainder * basis.remainders[t]! + patch.spread * basis.leaks[t]! + edgeMargin;
}
