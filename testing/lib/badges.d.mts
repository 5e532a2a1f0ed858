// Types of the badge generator for the page's tests.

export interface ArtworkPoint {
  x: number;
  y: number;
}

export interface Artwork {
  id: string;
  version: string;
  palette: string[];
  pixels: number[];
}

export interface PaintOptions {
  gain?: number;
  shift?: [number, number, number];
}

export interface PlacedBadge extends PaintOptions {
  artwork: Artwork;
  corners: ArtworkPoint[];
}

export const BADGE_SIDE: number;
export function seededRandom(seed: number): () => number;
export function makeArtworks(
  count: number,
  options?: { seed?: number; colours?: number },
): Artwork[];
export function swapLightAndDark(artwork: Artwork): Artwork;
export function squareToQuad(p: ArtworkPoint[]): number[];
export function screenOrder(points: ArtworkPoint[]): ArtworkPoint[];
export function placeBadge(options: {
  cx: number;
  cy: number;
  size: number;
  angleDeg?: number;
  tilt?: number;
}): ArtworkPoint[];
export function paintBadge(
  rgba: Uint8Array,
  width: number,
  height: number,
  artwork: Artwork,
  corners: ArtworkPoint[],
  options?: PaintOptions,
): void;
export function makeFrame(options: {
  width: number;
  height: number;
  seed?: number;
  noise?: number;
  badges?: PlacedBadge[];
}): { rgba: Uint8Array; width: number; height: number; corners: ArtworkPoint[][] };
export function benchScene(
  n: number,
  shown: Artwork,
  width: number,
  height: number,
  withBadge?: boolean,
): { rgba: Uint8Array; width: number; height: number; corners: ArtworkPoint[][] };
export function quadToSquare(
  corners: ArtworkPoint[],
): (x: number, y: number) => { u: number; v: number };
export function standInBadges(count?: number): Artwork[];
export const IDENTIFY_TO_TRACK_S: number;
export function badgePlacement(width: number, height: number, timeMs: number): ArtworkPoint[];
