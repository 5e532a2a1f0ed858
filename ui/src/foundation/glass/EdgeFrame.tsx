import type { ReactNode } from "react";
import { useSvgSafeId } from "./svgSafeId";

/** The edge light of the glass kit, from the box's top-left corner to its bottom-right corner. */
export const edgeStops = [
  { offset: 0, color: "#00ff88", opacity: 0.42 },
  { offset: 0.24, color: "#d2e6de", opacity: 0.17 },
  { offset: 0.5, color: "#ffffff", opacity: 0.13 },
  { offset: 0.76, color: "#d0e2e8", opacity: 0.17 },
  { offset: 1, color: "#00d4ff", opacity: 0.46 },
] as const;

/** Each stop of the edge gradient as a CSS colour, its opacity multiplied by `gain` and capped at 1. */
export function edgeStopColors(gain: number): { offset: number; color: string }[] {
  return edgeStops.map(({ offset, color, opacity }) => {
    const channel = (at: number) => Number.parseInt(color.slice(at, at + 2), 16);
    const alpha = Math.min(1, opacity * gain);
    return { offset, color: `rgba(${channel(1)}, ${channel(3)}, ${channel(5)}, ${alpha})` };
  });
}

// The frame reaches this far beyond its box on every side, so strokes, glows
// and blurs drawn on the box's outline are not cut off at its edge.
const BLEED = 16;

export interface EdgeFrameProps {
  className?: string;
  width: number;
  height: number;
  /** Multiplies every stop's opacity (capped at 1): brighter edges for keys. */
  gain: number;
  /** Draws the frame's paths; receives the `url(#...)` reference of the edge gradient. */
  draw: (gradient: string) => ReactNode;
}

/** An SVG layer over a box that draws outlines lit by the edge gradient. */
export function EdgeFrame({ className, width, height, gain, draw }: EdgeFrameProps) {
  const id = `${useSvgSafeId()}-edge`;
  return (
    <svg
      className={className}
      aria-hidden="true"
      focusable="false"
      width={width + 2 * BLEED}
      height={height + 2 * BLEED}
      viewBox={`${-BLEED} ${-BLEED} ${width + 2 * BLEED} ${height + 2 * BLEED}`}
      style={{ position: "absolute", left: -BLEED, top: -BLEED, overflow: "visible" }}
    >
      <defs>
        <linearGradient id={id} gradientUnits="userSpaceOnUse" x1={0} y1={0} x2={width} y2={height}>
          {edgeStops.map((stop) => (
            <stop
              key={stop.offset}
              offset={stop.offset}
              stopColor={stop.color}
              stopOpacity={Math.min(1, stop.opacity * gain)}
            />
          ))}
        </linearGradient>
      </defs>
      {draw(`url(#${id})`)}
    </svg>
  );
}
