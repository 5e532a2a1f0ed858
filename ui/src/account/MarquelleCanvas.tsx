import { useEffect, useRef } from "react";
import { marquelleSide } from "./marquelle";
import { marquelleCanvasSide, renderMarquelle } from "./marquelleRender";
import type { MarquelleArtwork } from "./types";

export interface MarquelleCanvasProps {
  marquelle: MarquelleArtwork;
  className?: string;
}

/**
 * A badge drawn at the canvas's displayed size in device pixels, redrawn
 * when that size changes, so the badge stays crisp at any zoom.
 */
export function MarquelleCanvas({ marquelle, className }: MarquelleCanvasProps) {
  const ref = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const canvas = ref.current;
    if (canvas === null) return;
    let drawnSide = 0;
    const draw = () => {
      const width = canvas.getBoundingClientRect().width;
      if (!(width > 0)) return;
      const side = marquelleCanvasSide(width, window.devicePixelRatio);
      if (side === drawnSide) return;
      const context = canvas.getContext("2d");
      if (context === null) return;
      canvas.width = side;
      canvas.height = side;
      const picture = context.createImageData(side, side);
      picture.data.set(renderMarquelle(marquelle, side).data);
      context.putImageData(picture, 0, 0);
      drawnSide = side;
    };
    draw();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(draw);
    observer?.observe(canvas);
    window.addEventListener("resize", draw);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", draw);
    };
  }, [marquelle]);

  return (
    <canvas
      ref={ref}
      className={className}
      width={marquelleSide}
      height={marquelleSide}
      aria-hidden="true"
    />
  );
}
