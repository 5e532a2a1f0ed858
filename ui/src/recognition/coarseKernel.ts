// What the coarse ranking needs of every template before it looks closer:
// its gray8 product with the patch (clamped to 0..1) and the bound on its
// edges product (the coefficients' product in the catalogue's basis plus
// the remainders' share, `edgeBound`), computed by a small WebAssembly
// function over two templates at a time.
//
// Each lane of a 2 x 64-bit vector belongs to one template and adds its
// products in index order, one after another, exactly as the plain loop
// does in JavaScript: the products of 32-bit floats are exact in 64 bits,
// and every addition is the same 64-bit addition in the same order, so the
// sums are the same to the last bit; the clamp and the bound's three
// further terms are added in the order the plain code adds them. The function is assembled here for the
// catalogue's basis size, with both loops unrolled, so no compiler is
// needed. An engine without WebAssembly's vector instructions gets the
// plain loops, which give the same sums.

import {
  boundFromCoefficients,
  edgeMargin,
  projectEdges,
  remainderNorm,
  type EdgeBasis,
  type EdgeProjection,
} from "./edgeBasis";

/** Values of the gray8 field. */
const grayLength = 64;
/** Bytes of one 2 x 64-bit vector. */
const laneBytes = 16;
/** Bytes of a WebAssembly memory page. */
const pageBytes = 65536;

/** Appends `value` as an unsigned LEB128 number. */
function leb(out: number[], value: number): void {
  let rest = value >>> 0;
  do {
    let byte = rest & 0x7f;
    rest >>>= 7;
    if (rest !== 0) byte |= 0x80;
    out.push(byte);
  } while (rest !== 0);
}

/** A section of a module: its id, its byte length and its bytes. */
function section(id: number, body: number[]): number[] {
  const out = [id];
  leb(out, body.length);
  return out.concat(body);
}

const simd = 0xfd;
const v128Load = 0x00;
const v128Store = 0x0b;
const v128Const = 0x0c;
const f64x2Min = 0xf4;
const f64x2Max = 0xf5;
const f64x2Add = 0xf0;
const f64x2Mul = 0xf2;
/** log2 of the 16-byte alignment of every vector access. */
const vectorAlign = 4;

/** A function body under construction, with the few instructions the kernels use. */
class Code {
  readonly bytes: number[] = [];
  op(...bytes: number[]): void {
    this.bytes.push(...bytes);
  }
  simd(code: number): void {
    this.bytes.push(simd);
    leb(this.bytes, code);
  }
  /** v128.load at the address that `address` leaves, plus `offset`. */
  load(address: number[], offset: number): void {
    this.op(...address);
    this.simd(v128Load);
    leb(this.bytes, vectorAlign);
    leb(this.bytes, offset);
  }
  store(offset: number): void {
    this.simd(v128Store);
    leb(this.bytes, vectorAlign);
    leb(this.bytes, offset);
  }
  /** A vector of `value` in both lanes. */
  splat(value: number): void {
    this.simd(v128Const);
    const lane = new Uint8Array(new Float64Array([value]).buffer);
    this.op(...lane, ...lane);
  }
  /** local[index] += amount (a positive amount). */
  advance(index: number, amount: number): void {
    this.op(0x20, index, 0x41, ...signed(amount), 0x6a, 0x21, index);
  }
  /**
   * Runs `each` while local 0 (a count) is above 0, taking 1 from it after
   * each time.
   */
  countDown(each: () => void): void {
    this.op(0x02, 0x40, 0x03, 0x40); // block, loop
    this.op(0x20, 0x00, 0x45, 0x0d, 0x01); // count == 0: leave the block
    each();
    this.op(0x20, 0x00, 0x41, 0x01, 0x6b, 0x21, 0x00); // count -= 1
    this.op(0x0c, 0x00, 0x0b, 0x0b); // again; end loop, end block
  }
}

/** `value` as a signed LEB128 number (for i32.const). */
function signed(value: number): number[] {
  const bytes: number[] = [];
  leb(bytes, value);
  if ((bytes[bytes.length - 1]! & 0x40) !== 0) {
    bytes[bytes.length - 1]! |= 0x80;
    bytes.push(0);
  }
  return bytes;
}

const i32Const0 = [0x41, 0x00];
const local = (index: number) => [0x20, index];

/** A module that imports its memory as env.memory and exports `functions`, each taking i32s only. */
function moduleBytes(
  functions: { name: string; params: number; code: Code }[],
): Uint8Array<ArrayBuffer> {
  const name = (text: string) => {
    const out: number[] = [];
    leb(out, text.length);
    for (const c of text) out.push(c.charCodeAt(0));
    return out;
  };
  const types = [functions.length];
  const declared = [functions.length];
  const exported = [functions.length];
  const bodies = [functions.length];
  functions.forEach(({ name: exportName, params, code }, index) => {
    types.push(0x60, params, ...new Array<number>(params).fill(0x7f), 0x00);
    declared.push(index);
    exported.push(...name(exportName), 0x00, index);
    const func = [0x00, ...code.bytes, 0x0b]; // no locals beyond the parameters; end
    leb(bodies, func.length);
    bodies.push(...func);
  });
  return new Uint8Array([
    ...[0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00],
    ...section(1, types),
    // The memory, imported with at least one page.
    ...section(2, [0x01, ...name("env"), ...name("memory"), 0x02, 0x00, 0x01]),
    ...section(3, declared),
    ...section(7, exported),
    ...section(10, bodies),
  ]);
}

/**
 * Leaves on the stack the sum, in index order, of the products of vectors
 * [from, to) at address 0 with those at local 1.
 */
function sumOfProducts(code: Code, from: number, to: number): void {
  code.splat(0);
  for (let i = from; i < to; i += 1) {
    code.load(i32Const0, i * laneBytes);
    code.load(local(1), i * laneBytes);
    code.simd(f64x2Mul);
    code.simd(f64x2Add);
  }
}

/**
 * The coarse module's bytes: `dots(pairs, block, out)`. For each of
 * `pairs` template pairs, whose blocks of `values` + 2 vectors start at
 * `block` and follow one another, it takes the products of the patch's
 * vectors (splat, from address 0) with the block's: the first 64 summed
 * and clamped to 0..1 (the gray8 score), the next `values` - 64 summed,
 * then plus patch[values] x block[values], plus patch[values + 1] x
 * block[values + 1], plus patch[values + 2] (the edges bound). Both go to
 * `out`, 32 bytes per pair.
 */
export function kernelBytes(values: number): Uint8Array<ArrayBuffer> {
  const code = new Code();
  const product = (i: number) => {
    code.load(i32Const0, i * laneBytes);
    code.load(local(1), i * laneBytes);
    code.simd(f64x2Mul);
  };
  code.countDown(() => {
    code.op(...local(2));
    sumOfProducts(code, 0, grayLength);
    code.splat(0);
    code.simd(f64x2Max);
    code.splat(1);
    code.simd(f64x2Min);
    code.store(0);
    code.op(...local(2));
    sumOfProducts(code, grayLength, values);
    product(values);
    code.simd(f64x2Add);
    product(values + 1);
    code.simd(f64x2Add);
    code.load(i32Const0, (values + 2) * laneBytes);
    code.simd(f64x2Add);
    code.store(laneBytes);
    code.advance(2, 2 * laneBytes);
    code.advance(1, (values + 2) * laneBytes);
  });
  return moduleBytes([{ name: "dots", params: 3, code }]);
}

/**
 * The projection module's bytes, for fields of `length` values and a basis
 * of `size` vectors: `coefficients(pairs, block, out)`: for each basis
 * pair, whose block of `length` vectors (value i of both basis vectors
 * side by side) starts at `block`, the sum in index order of the field's
 * values (splat, from address 0) times the block's, stored at `out` (16
 * bytes per pair).
 */
export function projectionBytes(length: number): Uint8Array<ArrayBuffer> {
  const coefficients = new Code();
  coefficients.countDown(() => {
    coefficients.op(...local(2));
    sumOfProducts(coefficients, 0, length);
    coefficients.store(0);
    coefficients.advance(2, laneBytes);
    coefficients.advance(1, length * laneBytes);
  });
  return moduleBytes([{ name: "coefficients", params: 3, code: coefficients }]);
}

/**
 * The coarse ranking's first look at a catalogue, one patch at a time:
 * `run` writes into `out`, for template t, its clamped gray8 product at
 * `grayAt(t)` and its edges bound at `grayAt(t) + 2`.
 */
export interface CoarseKernel {
  /** Whether the values come from WebAssembly (false: the plain loops). */
  readonly vectorised: boolean;
  /** Projects the edges of the packed coarse vector `d` on the basis, as `projectEdges` does. */
  project(d: Float32Array, projection: EdgeProjection): void;
  /** Computes every template's values against the packed coarse vector `d` and its projection. */
  run(d: Float32Array, projection: EdgeProjection): void;
  out: Float64Array;
}

/** Where template `t`'s gray8 product lies in a kernel's `out`; its edges bound lies 2 further. */
export function grayAt(t: number): number {
  return (t >> 1) * 4 + (t & 1);
}

/** Whether this engine runs WebAssembly's vector instructions, asked once. */
let vectorSupport: boolean | null = null;
function hasVectors(): boolean {
  if (vectorSupport === null) {
    try {
      vectorSupport =
        typeof WebAssembly === "object" && WebAssembly.validate(kernelBytes(grayLength + 1));
    } catch {
      vectorSupport = false;
    }
  }
  return vectorSupport;
}

/**
 * The kernel for `count` templates whose gray8 fields lie in `coarse` at
 * `stride` apart (from each template's start), bounding their edges with
 * `basis`. With `plain` (or without vector instructions) it uses the plain
 * loops.
 */
export function coarseKernel(
  coarse: Float32Array,
  stride: number,
  count: number,
  basis: EdgeBasis,
  plain = false,
): CoarseKernel {
  const pairs = Math.ceil(count / 2);
  const { size, coefficients, remainders, leaks } = basis;
  if (plain || count === 0 || !hasVectors()) {
    const out = new Float64Array(pairs * 4);
    return {
      vectorised: false,
      out,
      project(d, projection) {
        projectEdges(basis, d, grayLength, projection);
      },
      run(d, projection) {
        const own = projection.coefficients;
        for (let t = 0; t < count; t += 1) {
          const at = t * stride;
          let gray = 0;
          for (let i = 0; i < grayLength; i += 1) gray = gray + d[i]! * coarse[at + i]!;
          const from = t * size;
          let dot = 0;
          for (let j = 0; j < size; j += 1) dot = dot + own[j]! * coefficients[from + j]!;
          out[grayAt(t)] = Math.min(1, Math.max(0, gray));
          out[grayAt(t) + 2] = boundFromCoefficients(basis, t, projection, dot);
        }
      },
    };
  }
  const values = grayLength + size;
  const blockBytes = (values + 2) * laneBytes;
  const blocksAt = (values + 3) * laneBytes;
  const outAt = blocksAt + pairs * blockBytes;
  const total = outAt + pairs * 2 * laneBytes;
  const memory = new WebAssembly.Memory({ initial: Math.ceil(total / pageBytes) });
  const instance = new WebAssembly.Instance(new WebAssembly.Module(kernelBytes(values)), {
    env: { memory },
  });
  const dots = instance.exports.dots as (pairs: number, block: number, out: number) => void;
  const words = new Float64Array(memory.buffer);
  // Each pair's block: value i of both templates side by side (the second
  // of an odd catalogue's last pair stays 0 and is never read).
  for (let t = 0; t < count; t += 1) {
    const base = (blocksAt + (t >> 1) * blockBytes) / 8 + (t & 1);
    for (let i = 0; i < grayLength; i += 1) words[base + i * 2] = coarse[t * stride + i]!;
    for (let j = 0; j < size; j += 1)
      words[base + (grayLength + j) * 2] = coefficients[t * size + j]!;
    words[base + values * 2] = remainders[t]!;
    words[base + (values + 1) * 2] = leaks[t]!;
  }
  const patchWords = words.subarray(0, (values + 3) * 2);
  patchWords.fill(edgeMargin, (values + 2) * 2);
  const splatInto = (at: number, v: number) => {
    patchWords[at * 2] = v;
    patchWords[at * 2 + 1] = v;
  };
  return {
    vectorised: true,
    out: words.subarray(outAt / 8, outAt / 8 + pairs * 4),
    project: edgeProjector(basis),
    run(d, projection) {
      for (let i = 0; i < grayLength; i += 1) splatInto(i, d[i]!);
      const own = projection.coefficients;
      for (let j = 0; j < size; j += 1) splatInto(grayLength + j, own[j]!);
      splatInto(values, projection.remainder);
      splatInto(values + 1, projection.spread);
      dots(pairs, blocksAt, outAt);
    },
  };
}

/**
 * `projectEdges` for fields of the packed coarse vector, on WebAssembly's
 * vector instructions: the coefficients two basis vectors at a time, each
 * lane adding in the plain code's order; the field's squared norm and the
 * sums over the coefficients stay in plain code.
 */
function edgeProjector(basis: EdgeBasis): (d: Float32Array, projection: EdgeProjection) => void {
  const { length, size, vectors } = basis;
  if (size === 0) return (d, projection) => projectEdges(basis, d, grayLength, projection);
  const pairs = Math.ceil(size / 2);
  const blocksAt = length * laneBytes;
  const coefficientsAt = blocksAt + pairs * length * laneBytes;
  const total = coefficientsAt + pairs * laneBytes;
  const memory = new WebAssembly.Memory({ initial: Math.ceil(total / pageBytes) });
  const exports = new WebAssembly.Instance(new WebAssembly.Module(projectionBytes(length)), {
    env: { memory },
  }).exports;
  const coefficients = exports.coefficients as (pairs: number, block: number, out: number) => void;
  const words = new Float64Array(memory.buffer);
  for (let j = 0; j < size; j += 1) {
    const block = blocksAt / 8 + (j >> 1) * length * 2 + (j & 1);
    for (let i = 0; i < length; i += 1) words[block + i * 2] = vectors[j * length + i]!;
  }
  const found = words.subarray(coefficientsAt / 8, coefficientsAt / 8 + size);
  return (d, projection) => {
    let squared = 0;
    for (let i = 0; i < length; i += 1) {
      const v = d[grayLength + i]!;
      words[i * 2] = v;
      words[i * 2 + 1] = v;
      squared += v * v;
    }
    coefficients(pairs, blocksAt, coefficientsAt);
    let spread = 0;
    for (let j = 0; j < size; j += 1) {
      const dot = found[j]!;
      projection.coefficients[j] = dot;
      spread += Math.abs(dot);
    }
    projection.remainder = remainderNorm(squared, projection.coefficients, size);
    projection.spread = spread;
  };
}
