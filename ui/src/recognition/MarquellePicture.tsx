import { useEffect, useMemo, useRef } from "react";
import { cellSpan, luminanceInk } from "./pictureInk";

export interface MarquellePictureProps {
  pixels: ArrayLike<number>;
  palette: readonly string[];
}

/**
 * A badge drawn in one ink on the card: each cell as dark as its colour's
 * rank in luminance, with a faint shadow, and a cell grid when cells are
 * large enough to show it. Redrawn only when its device-pixel size changes.
 */
export function MarquellePicture({ pixels, palette }: MarquellePictureProps) {
  const ref = useRef<HTMLCanvasElement | null>(null);
  const ink = useMemo(() => luminanceInk(pixels, palette), [pixels, palette]);
  useEffect(() => {
    const canvas = ref.current;
    if (canvas === null) return;
    let drawnSide = 0;
    const draw = () => {
      const ratio = window.devicePixelRatio || 1;
      const side = Math.round(canvas.getBoundingClientRect().width * ratio);
      if (side <= 0 || side === drawnSide) return;
      const context = canvas.getContext("2d");
      if (context === null) return;
      drawnSide = side;
      canvas.width = side;
      canvas.height = side;
      context.clearRect(0, 0, side, side);
      for (const pass of ["shadow", "cell"] as const) {
        const dx = pass === "shadow" ? 0.8 * ratio : 0;
        const dy = pass === "shadow" ? 1.1 * ratio : 0;
        for (let row = 0; row < 64; row += 1) {
          const [y0, y1] = cellSpan(row, side);
          for (let column = 0; column < 64; column += 1) {
            const value = ink[row * 64 + column]!;
            if (value <= 0) continue;
            const [x0, x1] = cellSpan(column, side);
            context.fillStyle = `rgb(20 40 18 / ${pass === "shadow" ? 0.2 * value : value})`;
            context.fillRect(x0 + dx, y0 + dy, x1 - x0, y1 - y0);
          }
        }
      }
      if (side / 64 >= 3) {
        context.fillStyle = "rgb(202 235 167 / 0.14)";
        for (let k = 1; k <= 64; k += 1) {
          const at = Math.round((k * side) / 64) - 1;
          context.fillRect(at, 0, 1, side);
          context.fillRect(0, at, side, 1);
        }
      }
    };
    draw();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(draw) : null;
    observer?.observe(canvas);
    window.addEventListener("resize", draw);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", draw);
    };
  }, [ink]);
  return <canvas ref={ref} className="rc-marquelle-picture" aria-hidden="true" />;
}
