// Geometry of the seven-segment digits of the maker-time clock.

export type Segment = "a" | "b" | "c" | "d" | "e" | "f" | "g";

export const segments: readonly Segment[] = ["a", "b", "c", "d", "e", "f", "g"];

/** The lit segments of each digit, by the usual letters. */
export const digitSegments: Readonly<Record<string, string>> = {
  "0": "abcdef",
  "1": "bc",
  "2": "abdeg",
  "3": "abcdg",
  "4": "bcfg",
  "5": "acdfg",
  "6": "acdefg",
  "7": "abc",
  "8": "abcdefg",
  "9": "abcdfg",
};

/** The size of one digit: width, height, segment thickness, and the gap to the next digit. */
export interface DigitSize {
  width: number;
  height: number;
  thickness: number;
  gap: number;
}

export const largeDigit: DigitSize = { width: 25, height: 46, thickness: 5, gap: 5 };
export const smallDigit: DigitSize = { width: 15, height: 28, thickness: 3.6, gap: 3.5 };

/** The clock's panel and the slant of its digit group. */
export const clockPanel = { width: 270, height: 84, slantDeg: 7 } as const;

export function isLit(digit: string, segment: Segment): boolean {
  return digitSegments[digit]?.includes(segment) ?? false;
}

type Point = readonly [number, number];

// Segments stop a little short of each other, so that neighbours read as
// separate bars rather than one outline.
const endClearance = 0.6;

/** A hexagon along the line from `from` to `to`, pointed at both ends. */
function hexagon(from: Point, to: Point, thickness: number): Point[] {
  const half = thickness / 2;
  const [x1, y1] = from;
  const [x2, y2] = to;
  if (y1 === y2) {
    const a = x1 + endClearance;
    const b = x2 - endClearance;
    return [
      [a, y1],
      [a + half, y1 - half],
      [b - half, y1 - half],
      [b, y1],
      [b - half, y1 + half],
      [a + half, y1 + half],
    ];
  }
  const a = y1 + endClearance;
  const b = y2 - endClearance;
  return [
    [x1, a],
    [x1 + half, a + half],
    [x1 + half, b - half],
    [x1, b],
    [x1 - half, b - half],
    [x1 - half, a + half],
  ];
}

/**
 * The polygon of one segment of a digit whose top left corner is at (0, 0),
 * as an SVG points list.
 */
export function segmentPoints(segment: Segment, size: DigitSize): string {
  const { width, height, thickness } = size;
  const half = thickness / 2;
  const left = half;
  const right = width - half;
  const top = half;
  const middle = height / 2;
  const bottom = height - half;
  const lines: Record<Segment, [Point, Point]> = {
    a: [
      [left, top],
      [right, top],
    ],
    b: [
      [right, top],
      [right, middle],
    ],
    c: [
      [right, middle],
      [right, bottom],
    ],
    d: [
      [left, bottom],
      [right, bottom],
    ],
    e: [
      [left, middle],
      [left, bottom],
    ],
    f: [
      [left, top],
      [left, middle],
    ],
    g: [
      [left, middle],
      [right, middle],
    ],
  };
  const [from, to] = lines[segment];
  return hexagon(from, to, thickness)
    .map(([x, y]) => `${round(x)},${round(y)}`)
    .join(" ");
}

function round(value: number): number {
  return Math.round(value * 100) / 100;
}
