// A picture of the plan as the SVG draws it at rest, painted into a canvas.
//
// A window that paints in software redraws every path, dash and label of the
// SVG plan on each frame of a pan or zoom, and lays the plan out again for
// each new view box. While the hand moves the plan, the stage shows this
// picture instead, moved and scaled by a transform: one bitmap to copy per
// frame. The picture is read off the SVG itself (each element's geometry,
// place on screen and computed style), so it shows what the plan shows
// without a second copy of the map's look.
//
// A picture for a view the SVG does not show is painted from the plan as it
// lies, moved and scaled to that view: laying the SVG out again at a new
// zoom costs a window that paints in software more than a frame. Elements
// whose size on screen does not follow the zoom say how it does follow it
// (`data-size-power`: the power of the zoom their size grows with, 0 for a
// marker that keeps its size, 0.5 for a label); they are moved with the plan
// and scaled about their anchor by that power of the zoom's change, which
// draws them as the SVG would at that view.

import type { PlanMove } from "./view";

/** The elements the plan is drawn with; groups are walked into. */
type Shape =
  SVGPathElement | SVGRectElement | SVGCircleElement | SVGEllipseElement | SVGPolylineElement;

/**
 * The largest picture, in device pixels. A picture twice the stage's width
 * and height on a large screen stays below it; beyond it the picture is
 * drawn at a lower resolution rather than taking more memory.
 */
const maxPicturePixels = 8_000_000;

/** Whether this engine can draw the picture (a test DOM cannot). */
export const canPaintPicture = () =>
  typeof Path2D !== "undefined" &&
  typeof DOMMatrix !== "undefined" &&
  typeof CanvasRenderingContext2D !== "undefined";

/** The picture's place: the stage's plan plus `margin` of its size on each side, in CSS pixels. */
export interface PictureBox {
  /** The plan's box on screen when the picture was painted, in CSS pixels. */
  left: number;
  top: number;
  /** CSS pixels the picture reaches beyond the plan's box on the left and on the top. */
  marginX: number;
  marginY: number;
  /** The plan's box, in CSS pixels. */
  width: number;
  height: number;
}

const numbers = (text: string) =>
  text
    .split(/[\s,]+/)
    .map((part) => Number.parseFloat(part))
    .filter((value) => Number.isFinite(value));

/** The element's outline in its own user units, or null for an element the plan does not use. */
function outline(element: Element): Path2D | null {
  const path = new Path2D();
  if (element instanceof SVGPathElement) {
    return new Path2D(element.getAttribute("d") ?? "");
  }
  if (element instanceof SVGRectElement) {
    const x = element.x.baseVal.value;
    const y = element.y.baseVal.value;
    const width = element.width.baseVal.value;
    const height = element.height.baseVal.value;
    const rx = element.rx.baseVal.value;
    if (rx > 0 && typeof path.roundRect === "function") path.roundRect(x, y, width, height, rx);
    else path.rect(x, y, width, height);
    return path;
  }
  if (element instanceof SVGCircleElement) {
    path.arc(
      element.cx.baseVal.value,
      element.cy.baseVal.value,
      element.r.baseVal.value,
      0,
      2 * Math.PI,
    );
    return path;
  }
  if (element instanceof SVGEllipseElement) {
    path.ellipse(
      element.cx.baseVal.value,
      element.cy.baseVal.value,
      element.rx.baseVal.value,
      element.ry.baseVal.value,
      0,
      0,
      2 * Math.PI,
    );
    return path;
  }
  if (element instanceof SVGPolylineElement) {
    const points = numbers(element.getAttribute("points") ?? "");
    for (let i = 0; i + 1 < points.length; i += 2) {
      const x = points[i] ?? 0;
      const y = points[i + 1] ?? 0;
      if (i === 0) path.moveTo(x, y);
      else path.lineTo(x, y);
    }
    return path;
  }
  return null;
}

/** The place of a text element's first character in its own user units. */
function textOrigin(element: SVGTextElement): DOMPoint {
  const x = element.x.baseVal.numberOfItems > 0 ? element.x.baseVal.getItem(0).value : 0;
  const y = element.y.baseVal.numberOfItems > 0 ? element.y.baseVal.getItem(0).value : 0;
  return new DOMPoint(x, y);
}

/**
 * Where an element whose size on screen grows with the zoom to `power` is
 * drawn when the plan moves on screen by `plan`, its zoom changing by
 * `zoomChange`: its anchor
 * (a text's first character, or else its own origin) goes where the plan
 * takes it, and it is scaled about the anchor by that power of the zoom's
 * change.
 */
function sizedPlace(
  element: SVGGraphicsElement,
  screen: DOMMatrix,
  { plan, zoomChange }: { plan: DOMMatrix; zoomChange: number },
  power: number,
): DOMMatrix {
  const anchor = screen.transformPoint(
    element instanceof SVGTextElement ? textOrigin(element) : new DOMPoint(0, 0),
  );
  const moved = plan.transformPoint(anchor);
  return new DOMMatrix()
    .translate(moved.x, moved.y)
    .scale(zoomChange ** power)
    .translate(-anchor.x, -anchor.y);
}

const paints = (paint: string) =>
  paint !== "none" &&
  paint !== "transparent" &&
  !/^rgba\(.*,\s*0\)$/.test(paint) &&
  !paint.startsWith("url(");

const scaleOf = (m: DOMMatrix) => Math.sqrt(Math.abs(m.a * m.d - m.b * m.c));

function paintShape(
  ctx: CanvasRenderingContext2D,
  element: Shape,
  style: CSSStyleDeclaration,
  matrix: DOMMatrix,
  resolution: number,
  opacity: number,
) {
  const own = outline(element);
  if (own === null) return;
  // The outline is placed in device pixels before it is drawn, so that a
  // stroke that keeps its width on screen is drawn at that width.
  const placed = new Path2D();
  placed.addPath(own, matrix);
  if (paints(style.fill)) {
    ctx.globalAlpha = opacity * Number.parseFloat(style.fillOpacity || "1");
    ctx.fillStyle = style.fill;
    ctx.fill(placed, style.fillRule === "evenodd" ? "evenodd" : "nonzero");
  }
  const width = Number.parseFloat(style.strokeWidth);
  if (paints(style.stroke) && width > 0) {
    const factor =
      style.getPropertyValue("vector-effect") === "non-scaling-stroke"
        ? resolution
        : scaleOf(matrix);
    ctx.globalAlpha = opacity * Number.parseFloat(style.strokeOpacity || "1");
    ctx.strokeStyle = style.stroke;
    ctx.lineWidth = width * factor;
    ctx.lineCap = style.strokeLinecap as CanvasLineCap;
    ctx.lineJoin = style.strokeLinejoin as CanvasLineJoin;
    ctx.miterLimit = Number.parseFloat(style.strokeMiterlimit || "4");
    const dashes = style.strokeDasharray === "none" ? [] : numbers(style.strokeDasharray);
    ctx.setLineDash(dashes.map((dash) => dash * factor));
    ctx.lineDashOffset = Number.parseFloat(style.strokeDashoffset || "0") * factor;
    ctx.stroke(placed);
    ctx.setLineDash([]);
  }
}

const fontOf = (style: CSSStyleDeclaration, scale: number) =>
  `${style.fontStyle} ${style.fontWeight} ${Number.parseFloat(style.fontSize) * scale}px ${style.fontFamily}`;

/**
 * A text element and its spans in one line, anchored as the SVG anchors it.
 * The font is set at its size on screen under a transform without scale, so
 * that the engine's glyphs are drawn as they would be at that size.
 */
function paintText(
  ctx: CanvasRenderingContext2D,
  element: SVGTextElement,
  style: CSSStyleDeclaration,
  matrix: DOMMatrix,
  opacity: number,
) {
  const runs: { text: string; style: CSSStyleDeclaration }[] = [];
  for (const node of element.childNodes) {
    if (node.nodeType === Node.TEXT_NODE) runs.push({ text: node.textContent ?? "", style });
    else if (node instanceof SVGTSpanElement) {
      runs.push({ text: node.textContent ?? "", style: getComputedStyle(node) });
    }
  }
  // White space as the SVG treats it: runs of blanks collapse to one, and
  // the line's leading and trailing blanks go.
  let joined = "";
  for (const run of runs) {
    run.text = run.text.replace(/\s+/g, " ");
    if (joined.endsWith(" ") || joined === "") run.text = run.text.replace(/^ /, "");
    joined += run.text;
  }
  const last = runs.at(-1);
  if (last !== undefined) last.text = last.text.replace(/ $/, "");
  const scale = scaleOf(matrix);
  if (scale === 0) return;
  const origin = matrix.transformPoint(textOrigin(element));
  ctx.setTransform(
    matrix.a / scale,
    matrix.b / scale,
    matrix.c / scale,
    matrix.d / scale,
    origin.x,
    origin.y,
  );
  // Letter spacing is drawn a character at a time: the canvas of every
  // engine the program runs on need not know the property. The engines
  // space the plan's letters by the inherited length on screen, unscaled.
  const spacing = (run: { style: CSSStyleDeclaration }) =>
    Number.parseFloat(run.style.letterSpacing) || 0;
  const advances = runs.map((run) => {
    ctx.font = fontOf(run.style, scale);
    const gap = spacing(run);
    return [...run.text].map((char) => ctx.measureText(char).width + gap);
  });
  const widths = advances.map((run) => run.reduce((sum, width) => sum + width, 0));
  const total = widths.reduce((sum, width) => sum + width, 0);
  let at = style.textAnchor === "middle" ? -total / 2 : style.textAnchor === "end" ? -total : 0;
  ctx.textBaseline = "alphabetic";
  ctx.textAlign = "left";
  runs.forEach((run, index) => {
    if (paints(run.style.fill)) {
      ctx.font = fontOf(run.style, scale);
      ctx.globalAlpha = opacity * Number.parseFloat(run.style.fillOpacity || "1");
      ctx.fillStyle = run.style.fill;
      let x = at;
      [...run.text].forEach((char, i) => {
        ctx.fillText(char, x, 0);
        x += advances[index]?.[i] ?? 0;
      });
    }
    at += widths[index] ?? 0;
  });
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

/**
 * A picture of the plan being painted, a slice at a time. Painting the whole
 * plan takes longer than a frame on a software-painted window, so a picture
 * the map will need soon is painted in slices between frames while the one
 * it shows now goes on moving. The SVG must not change while a picture is
 * painted: the owner drops the job when it renders the plan again.
 */
export interface PictureJob {
  /** The picture's place around the plan's box. */
  readonly box: PictureBox;
  /** Paints for about `budgetMs` milliseconds; true once the picture is complete. */
  paint(budgetMs: number): boolean;
}

/**
 * Starts a picture of the plan `svg` shows now in `canvas`, which it sizes
 * to the plan's box plus `margin` (a fraction of the box) on every side, so
 * that a pan or a zoom out can show the plan beyond the box for a while.
 * Given `move`, the picture shows the plan at another view: the one the
 * plan's box shows once the plan is moved and scaled so. Returns null where
 * the canvas cannot be drawn on.
 */
export function startPlanPicture(
  svg: SVGSVGElement,
  canvas: HTMLCanvasElement,
  margin: number,
  move?: PlanMove,
): PictureJob | null {
  const box = svg.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return null;
  const marginX = Math.round(box.width * margin);
  const marginY = Math.round(box.height * margin);
  const cssWidth = box.width + 2 * marginX;
  const cssHeight = box.height + 2 * marginY;
  const ratio = window.devicePixelRatio || 1;
  const resolution =
    ratio * Math.min(1, Math.sqrt(maxPicturePixels / (cssWidth * cssHeight * ratio * ratio)));
  const width = Math.round(cssWidth * resolution);
  const height = Math.round(cssHeight * resolution);
  // The canvas is sized only when it needs another size: sizing it gives it
  // a new buffer, which costs a frame's worth of work in a software-painted
  // window; the old picture is cleared below all the same.
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  canvas.style.width = `${cssWidth}px`;
  canvas.style.height = `${cssHeight}px`;
  const ctx = canvas.getContext("2d");
  if (ctx === null) return null;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  // From the screen to the picture's device pixels.
  const toPicture = new DOMMatrix()
    .scale(resolution)
    .translate(marginX - box.left, marginY - box.top);
  // The plan's move on screen, about the box's centre.
  const centreX = box.left + box.width / 2;
  const centreY = box.top + box.height / 2;
  const moved =
    move === undefined
      ? null
      : {
          plan: new DOMMatrix()
            .translate(centreX + move.x, centreY + move.y)
            .scale(move.scale)
            .translate(-centreX, -centreY),
          zoomChange: move.scale,
        };

  // The walk through the plan's groups, kept between slices: each level's
  // elements, the next one to paint, the opacity the level inherits and
  // where its elements go from their place on screen now (null: nowhere else).
  const levels: { elements: Element[]; next: number; opacity: number; place: DOMMatrix | null }[] =
    [{ elements: [...svg.children], next: 0, opacity: 1, place: moved?.plan ?? null }];
  const paintElement = (element: Element, opacity: number, inherited: DOMMatrix | null) => {
    if (!(element instanceof SVGGraphicsElement)) return;
    const style = getComputedStyle(element);
    if (style.display === "none") return;
    const alpha = opacity * Number.parseFloat(style.opacity || "1");
    const power = moved === null ? undefined : element.dataset.sizePower;
    if (element instanceof SVGGElement && power === undefined) {
      levels.push({ elements: [...element.children], next: 0, opacity: alpha, place: inherited });
      return;
    }
    const screenCTM = element.getScreenCTM();
    if (screenCTM === null) return;
    const screen = DOMMatrix.fromMatrix(screenCTM);
    const place =
      moved === null || power === undefined
        ? inherited
        : sizedPlace(element, screen, moved, Number(power));
    if (element instanceof SVGGElement) {
      levels.push({ elements: [...element.children], next: 0, opacity: alpha, place });
      return;
    }
    const matrix = toPicture.multiply(place === null ? screen : place.multiply(screen));
    if (element instanceof SVGTextElement) paintText(ctx, element, style, matrix, alpha);
    else paintShape(ctx, element as Shape, style, matrix, resolution, alpha);
  };

  return {
    box: { left: box.left, top: box.top, marginX, marginY, width: box.width, height: box.height },
    paint(budgetMs) {
      const deadline = performance.now() + budgetMs;
      for (;;) {
        const level = levels.at(-1);
        if (level === undefined) break;
        const element = level.elements[level.next];
        if (element === undefined) {
          levels.pop();
          continue;
        }
        level.next += 1;
        paintElement(element, level.opacity, level.place);
        // One element is the smallest slice: reading the clock costs little
        // next to reading its style.
        if (performance.now() >= deadline) return levels.length === 0;
      }
      ctx.globalAlpha = 1;
      return true;
    },
  };
}
