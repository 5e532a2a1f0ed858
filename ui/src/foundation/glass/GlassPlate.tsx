import { useRef, type HTMLAttributes, type ReactNode } from "react";
import { EdgeFrame } from "./EdgeFrame";
import { plateOutline } from "./plateOutline";
import type { PlateShapeFor } from "./types";
import { useElementSize } from "./useElementSize";

export interface GlassPlateProps extends HTMLAttributes<HTMLDivElement> {
  children?: ReactNode;
  /** The plate's rounding and facet for a given size. */
  shape?: PlateShapeFor;
}

/** A block of frosted glass with the glass button's glow and edge, but no sheen or spark. */
export function GlassPlate({ className, children, shape, ...rest }: GlassPlateProps) {
  const pane = useRef<HTMLDivElement>(null);
  const { width, height } = useElementSize(pane);
  const drawn = plateOutline(width, height, shape);

  return (
    <div {...rest} className={className ? `glass-plate ${className}` : "glass-plate"}>
      <div
        ref={pane}
        className="glass-plate-pane"
        style={drawn ? { clipPath: `path("${drawn.clip}")` } : undefined}
      />
      {drawn && (
        <>
          <EdgeFrame
            className="glass-plate-glow"
            width={width}
            height={height}
            gain={1}
            draw={(edge) => <path d={drawn.outline} fill="none" stroke={edge} strokeWidth={3} />}
          />
          <EdgeFrame
            className="glass-plate-edge"
            width={width}
            height={height}
            gain={1.2}
            draw={(edge) => <path d={drawn.outline} fill="none" stroke={edge} strokeWidth={0.8} />}
          />
        </>
      )}
      <div className="glass-plate-body">{children}</div>
    </div>
  );
}
