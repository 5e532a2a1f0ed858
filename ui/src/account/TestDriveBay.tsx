import { useRef } from "react";
import { bevelledPlatePath, useElementSize } from "../foundation/glass";

/** The empty outline that holds a robot card's place when the fleet has fewer robots than bays. */
export function TestDriveBay() {
  const box = useRef<HTMLDivElement>(null);
  const { width, height } = useElementSize(box);
  return (
    <div ref={box} className="test-drive-bay" aria-hidden="true">
      {width > 0 && height > 0 && (
        <svg width={width} height={height} viewBox={`0 0 ${width} ${height}`}>
          <path d={bevelledPlatePath(width, height, 0.5, { facet: 18 })} />
        </svg>
      )}
    </div>
  );
}
