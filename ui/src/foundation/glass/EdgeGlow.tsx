import { useLayoutEffect, useRef } from "react";
import { edgeStopColors } from "./EdgeFrame";

// The canvas reaches this far beyond its box on every side: a blur of up to
// 8 px fades out within three of its deviations, so nothing visible is cut.
const BLEED = 24;

export interface EdgeGlowProps {
  className?: string;
  width: number;
  height: number;
  /** Multiplies every stop's opacity of the edge gradient (capped at 1). */
  gain: number;
  /** The outline, as SVG path text in the box's own coordinates. */
  path: string;
  strokeWidth: number;
  /** Standard deviation of the blur in CSS pixels. */
  blur: number;
}

/** Whether `context` blurs what it draws itself (older engines ignore the `filter` property). */
function blursItself(context: CanvasRenderingContext2D, filter: string): boolean {
  context.filter = filter;
  return context.filter === filter;
}

/**
 * The blurred glow of an outline lit by the edge gradient, drawn once into a
 * canvas whenever its size or outline changes. A blur filter on a live
 * element is worked out again at every redraw that touches it: without a
 * GPU the clock ticking on the plate above it re-blurred the whole glow
 * every second. A canvas keeps the blurred picture, and a redraw only copies
 * it. Where the engine's canvas cannot blur, the canvas carries the blur as
 * a filter of its own, as the glow did before.
 */
export function EdgeGlow({
  className,
  width,
  height,
  gain,
  path,
  strokeWidth,
  blur,
}: EdgeGlowProps) {
  const canvas = useRef<HTMLCanvasElement>(null);

  useLayoutEffect(() => {
    const element = canvas.current;
    const context = element?.getContext("2d") ?? null;
    if (element === null || context === null) return;
    const ratio = window.devicePixelRatio || 1;
    element.width = Math.ceil((width + 2 * BLEED) * ratio);
    element.height = Math.ceil((height + 2 * BLEED) * ratio);
    const filter = `blur(${blur}px)`;
    element.style.filter = blursItself(context, filter) ? "" : filter;
    context.setTransform(ratio, 0, 0, ratio, BLEED * ratio, BLEED * ratio);
    const gradient = context.createLinearGradient(0, 0, width, height);
    for (const { offset, color } of edgeStopColors(gain)) gradient.addColorStop(offset, color);
    context.strokeStyle = gradient;
    context.lineWidth = strokeWidth;
    context.stroke(new Path2D(path));
  }, [width, height, gain, path, strokeWidth, blur]);

  return (
    <canvas
      ref={canvas}
      className={className}
      aria-hidden="true"
      style={{
        position: "absolute",
        left: -BLEED,
        top: -BLEED,
        width: width + 2 * BLEED,
        height: height + 2 * BLEED,
      }}
    />
  );
}
