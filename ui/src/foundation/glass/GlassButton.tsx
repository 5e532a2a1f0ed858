import { useRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { EdgeFrame } from "./EdgeFrame";
import { plateOutline } from "./plateOutline";
import type { PlateShapeFor } from "./types";
import { useElementSize } from "./useElementSize";

export interface GlassButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> {
  children?: ReactNode;
  /** The plate's rounding and facet for a given size. */
  shape?: PlateShapeFor;
  /** A picture that fills the plate under its light layer. */
  picture?: ReactNode;
}

/**
 * A key of frosted glass: a native button whose plate is clipped to a
 * bevelled outline and lit by three drawn edges (a blurred glow, the edge
 * itself and a spark that sweeps along it on hover).
 */
export function GlassButton({ className, children, shape, picture, ...rest }: GlassButtonProps) {
  const plate = useRef<HTMLSpanElement>(null);
  const { width, height } = useElementSize(plate);
  const drawn = plateOutline(width, height, shape);

  return (
    <button
      {...rest}
      type="button"
      className={className ? `glass-button ${className}` : "glass-button"}
    >
      <span
        ref={plate}
        className="glass-button-plate"
        style={drawn ? { clipPath: `path("${drawn.clip}")` } : undefined}
      >
        {picture !== undefined && <span className="glass-button-picture">{picture}</span>}
        <span className="glass-button-light" />
        <span className="glass-button-sheen" />
      </span>
      {drawn && (
        <>
          <EdgeFrame
            className="glass-button-glow"
            width={width}
            height={height}
            gain={1}
            draw={(edge) => <path d={drawn.outline} fill="none" stroke={edge} strokeWidth={3} />}
          />
          <EdgeFrame
            className="glass-button-edge"
            width={width}
            height={height}
            gain={1.2}
            draw={(edge) => <path d={drawn.outline} fill="none" stroke={edge} strokeWidth={0.8} />}
          />
          <EdgeFrame
            className="glass-button-spark"
            width={width}
            height={height}
            gain={1}
            draw={() => <path d={drawn.outline} fill="none" stroke="#eafff6" strokeWidth={1.1} />}
          />
        </>
      )}
      <span className="glass-button-body">{children}</span>
    </button>
  );
}
