import { bevelledPlatePath } from "./paths";
import type { PlateShapeFor } from "./types";

export interface PlateOutline {
  /** Drawn half a pixel inside the box so a thin stroke is not cut in half. */
  outline: string;
  /** The same shape on the box's edge, the clip path of the glass. */
  clip: string;
}

/**
 * The outline and clip of a glass plate of the measured size, or null while
 * the plate has not been laid out yet (an outline of width 0 would be drawn
 * at the wrong place for one frame).
 */
export function plateOutline(
  width: number,
  height: number,
  shape?: PlateShapeFor,
): PlateOutline | null {
  if (!(width > 0)) return null;
  const options = shape?.(width, height) ?? {};
  return {
    outline: bevelledPlatePath(width, height, 0.5, options),
    clip: bevelledPlatePath(width, height, 0, options),
  };
}
