import { useEffect, useState } from "react";
import { countUpEndMs, countUpValue } from "./conditions";

/**
 * The shown values of the panel's readings, counting up from 0 after the
 * panel mounts, one frame at a time, until each reaches its target. With
 * reduced motion the targets are shown at once.
 */
export function useCountUp(targets: readonly number[], reduced: boolean): number[] {
  const [elapsed, setElapsed] = useState(0);

  useEffect(() => {
    if (reduced) return undefined;
    const start = performance.now();
    let frame = requestAnimationFrame(function step() {
      const now = performance.now() - start;
      setElapsed(now);
      // No frames are spent once every value has arrived.
      if (now < countUpEndMs) frame = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(frame);
  }, [reduced]);

  return targets.map((target, index) => (reduced ? target : countUpValue(elapsed, index, target)));
}
