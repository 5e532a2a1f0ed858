// The machine-readable stamp at the bottom of every frame of the simulated
// camera: the frame number and the wall-clock time at which the frame was
// drawn, as a row of black and white cells that survive H.264 compression.
// The latency bench and the media tests read it back from decoded frames;
// the same values are also burnt in as text for people.
//
// Layout, left to right, most significant bit first: an 8-bit sync pattern,
// the frame number (24 bits), the time in milliseconds since the epoch (48
// bits) and an 8-bit check (the XOR of the nine data bytes). A white cell is
// a 1. The row is as tall as a cell is wide and sits on the bottom edge,
// centred.

export const STAMP_CELLS = 88;
const SYNC = [1, 0, 1, 1, 0, 0, 1, 0];
const FRAME_BITS = 24;
const TIME_BITS = 48;

/** Luma of a 1 and of a 0 (the limits of video-range luma). */
export const WHITE = 235;
export const BLACK = 16;

/** Where the stamp lies in a `width` x `height` picture. */
export function stampLayout(width, height) {
  const cell = Math.floor(width / STAMP_CELLS);
  if (cell < 3) throw new RangeError(`a picture ${width} pixels wide is too narrow for the stamp`);
  return { cell, left: Math.floor((width - cell * STAMP_CELLS) / 2), top: height - cell };
}

function pushBits(bits, value, count) {
  for (let i = count - 1; i >= 0; i -= 1) bits.push(Math.floor(value / 2 ** i) % 2);
}

function dataBytes(frame, timeMs) {
  const bytes = [];
  for (let i = 2; i >= 0; i -= 1) bytes.push(Math.floor(frame / 256 ** i) % 256);
  for (let i = 5; i >= 0; i -= 1) bytes.push(Math.floor(timeMs / 256 ** i) % 256);
  return bytes;
}

/** The cells of the stamp for `frame` and `timeMs`, as 0 and 1. */
export function stampBits({ frame, timeMs }) {
  if (!Number.isInteger(frame) || frame < 0 || frame >= 2 ** FRAME_BITS)
    throw new RangeError(`frame out of range: ${frame}`);
  if (!Number.isInteger(timeMs) || timeMs < 0 || timeMs >= 2 ** TIME_BITS)
    throw new RangeError(`time out of range: ${timeMs}`);
  const bits = [...SYNC];
  pushBits(bits, frame, FRAME_BITS);
  pushBits(bits, timeMs, TIME_BITS);
  pushBits(
    bits,
    dataBytes(frame, timeMs).reduce((a, b) => a ^ b, 0),
    8,
  );
  return bits;
}

/** Draws the stamp into the luma `plane` of a `width` x `height` picture. */
export function drawStamp(plane, width, height, values) {
  const { cell, left, top } = stampLayout(width, height);
  const bits = stampBits(values);
  for (let y = top; y < height; y += 1) {
    const row = y * width;
    plane.fill(BLACK, row, row + width);
    for (let i = 0; i < bits.length; i += 1) {
      if (bits[i] === 1) plane.fill(WHITE, row + left + i * cell, row + left + (i + 1) * cell);
    }
  }
}

/**
 * Reads the stamp of a decoded picture of `width` x `height` pixels through
 * `lumaAt(x, y)` (0..255). Returns `{ frame, timeMs }`, or null when the
 * picture carries no readable stamp.
 *
 * Self-contained (no references outside its body) so that a test or the
 * bench can hand it to a browser page as it is.
 */
export function readStamp(lumaAt, width, height) {
  const cells = 88;
  const sync = [1, 0, 1, 1, 0, 0, 1, 0];
  const cell = Math.floor(width / cells);
  if (cell < 4) return null;
  const left = Math.floor((width - cell * cells) / 2);
  const top = height - cell;
  // The middle half of each cell: its edges blur under compression.
  const inset = Math.floor(cell / 4);
  const bits = [];
  for (let i = 0; i < cells; i += 1) {
    let sum = 0;
    let count = 0;
    for (let y = top + inset; y < top + cell - inset; y += 1) {
      for (let x = left + i * cell + inset; x < left + (i + 1) * cell - inset; x += 1) {
        sum += lumaAt(x, y);
        count += 1;
      }
    }
    bits.push(sum / count >= 128 ? 1 : 0);
  }
  for (let i = 0; i < sync.length; i += 1) if (bits[i] !== sync[i]) return null;
  const number = (from, count) => {
    let value = 0;
    for (let i = from; i < from + count; i += 1) value = value * 2 + bits[i];
    return value;
  };
  const frame = number(8, 24);
  const timeMs = number(32, 48);
  let check = 0;
  for (let i = 0; i < 9; i += 1) check ^= number(8 + i * 8, 8);
  if (check !== number(80, 8)) return null;
  return { frame, timeMs };
}
