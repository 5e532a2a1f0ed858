// The menu's still backdrop, painted once into one picture of the window's
// size: the hero picture covering the screen, the horizontal and vertical
// shades, the scan lines, and the faint green and cyan signal glows on the
// left that fade out towards the middle.
//
// Drawn as stacked CSS layers, every redraw of any part of the menu (the
// clock's tick, the rolling bands, a hover) painted all of them again over
// the changed area: the large picture scaled, five gradients, a mask. On a
// window without a GPU that was tens of milliseconds a second for an idle
// menu. As one picture of the window's own pixel size it is copied, never
// scaled, so a redraw costs little, and the engine's tiles never resample
// the hero picture at their edges (which showed as hard vertical seams).

/** The backdrop's colour, `--color-bg-darker`. */
const darkest = "#050a09";

/** Where a layer's colour stops: offset 0..1 and colour. */
type Stops = readonly (readonly [number, string])[];

/** The horizontal shade over the picture, then the vertical one under it. */
const horizontalShade: Stops = [
  [0, "#050a09f2"],
  [0.34, "#050a09b3"],
  [0.68, "#050a0926"],
  [1, "#050a0966"],
];
const verticalShade: Stops = [
  [0, "#050a09b3"],
  [0.22, "#050a0900"],
  [0.7, "#050a0900"],
  [1, "#050a09e6"],
];

/** The signal glows, each an ellipse: centre and radii as shares of the signal area, colour at its centre. */
const signalGlows = [
  // Listed bottom first: the cyan glow lies under the green one.
  { x: 0.18, y: 0.72, rx: 0.5, ry: 0.4, color: "#00d4ff12", clear: "#00d4ff00" },
  { x: 0.08, y: 0.38, rx: 0.6, ry: 0.45, color: "#00ff8814", clear: "#00ff8800" },
] as const;

/** The signal area fades out from 35 % of its width to its right edge. */
const signalFade: Stops = [
  [0, "#000"],
  [0.35, "#000"],
  [1, "#0000"],
];

/** Width of the signal area for a window `width` wide: min(56vw, 760px). */
export function signalWidth(width: number): number {
  return Math.min(width * 0.56, 760);
}

/** The rectangle in which a picture of `picture` size covers `width` x `height`, centred. */
export function coverRect(
  picture: { width: number; height: number },
  width: number,
  height: number,
): { x: number; y: number; width: number; height: number } {
  const scale = Math.max(width / picture.width, height / picture.height);
  const w = picture.width * scale;
  const h = picture.height * scale;
  return { x: (width - w) / 2, y: (height - h) / 2, width: w, height: h };
}

function linear(
  context: CanvasRenderingContext2D,
  x1: number,
  y1: number,
  stops: Stops,
): CanvasGradient {
  const gradient = context.createLinearGradient(0, 0, x1, y1);
  for (const [offset, color] of stops) gradient.addColorStop(offset, color);
  return gradient;
}

/** Paints the signal glows, faded towards the right, onto a layer of their own and returns it. */
function signalLayer(width: number, height: number, ratio: number): HTMLCanvasElement | null {
  const layer = document.createElement("canvas");
  layer.width = Math.max(1, Math.round(width * ratio));
  layer.height = Math.max(1, Math.round(height * ratio));
  const context = layer.getContext("2d");
  if (context === null) return null;
  context.scale(ratio, ratio);
  for (const glow of signalGlows) {
    context.save();
    context.translate(glow.x * width, glow.y * height);
    context.scale(glow.rx * width, glow.ry * height);
    const gradient = context.createRadialGradient(0, 0, 0, 0, 0, 1);
    gradient.addColorStop(0, glow.color);
    gradient.addColorStop(1, glow.clear);
    context.fillStyle = gradient;
    context.fillRect(-1, -1, 2, 2);
    context.restore();
  }
  context.globalCompositeOperation = "destination-in";
  context.fillStyle = linear(context, width, 0, signalFade);
  context.fillRect(0, 0, width, height);
  return layer;
}

/**
 * Paints the backdrop for a window of `width` x `height` CSS pixels at
 * `ratio` device pixels each into `canvas`, with `hero` once it has loaded.
 * Does nothing where the platform has no 2D canvas.
 */
export function paintBackdrop(
  canvas: HTMLCanvasElement,
  hero: HTMLImageElement,
  width: number,
  height: number,
  ratio: number,
): void {
  canvas.width = Math.max(1, Math.round(width * ratio));
  canvas.height = Math.max(1, Math.round(height * ratio));
  const context = canvas.getContext("2d");
  if (context === null) return;
  context.scale(ratio, ratio);
  context.fillStyle = darkest;
  context.fillRect(0, 0, width, height);
  if (hero.naturalWidth > 0 && hero.naturalHeight > 0) {
    const cover = coverRect(
      { width: hero.naturalWidth, height: hero.naturalHeight },
      width,
      height,
    );
    context.imageSmoothingQuality = "high";
    context.drawImage(hero, cover.x, cover.y, cover.width, cover.height);
  }
  context.fillStyle = linear(context, 0, height, verticalShade);
  context.fillRect(0, 0, width, height);
  context.fillStyle = linear(context, width, 0, horizontalShade);
  context.fillRect(0, 0, width, height);
  // Scan lines: 1 px of white at alpha 0x07 every 4 px.
  context.fillStyle = "#ffffff07";
  for (let y = 0; y < height; y += 4) context.fillRect(0, y, width, 1);
  const signal = signalLayer(signalWidth(width), height, ratio);
  if (signal !== null) context.drawImage(signal, 0, 0, signalWidth(width), height);
}
