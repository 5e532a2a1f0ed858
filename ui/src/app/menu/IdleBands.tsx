import { useState } from "react";
import { useServerNow } from "../../foundation/useServerNow";
import { plateBandOffset, signalRollOffset } from "./idleMotion";
import { usePrefersReducedMotion } from "./usePrefersReducedMotion";

/**
 * The server time of the clock's shared tick, with the moment this view
 * first showed; still (at its first value) when the user prefers reduced
 * motion.
 */
function useBandClock(): { now: number; startedAt: number; still: boolean } {
  const still = usePrefersReducedMotion();
  const now = useServerNow(!still);
  const [startedAt] = useState(now);
  return { now, startedAt, still };
}

/** The light band that rolls down the menu's signal glow, moved by the clock's tick. */
export function SignalRoll() {
  const { now, startedAt, still } = useBandClock();
  const offset = still ? signalRollOffset(startedAt, startedAt) : signalRollOffset(now, startedAt);
  return <div className="menu-signal-roll" style={{ transform: `translateY(${offset}vh)` }} />;
}

/** The faint band that rolls down the conditions plate now and then; none with reduced motion. */
export function PlateBand() {
  const { now, startedAt, still } = useBandClock();
  if (still) return null;
  const offset = plateBandOffset(now, startedAt);
  return (
    <div
      className="halvane-band"
      aria-hidden="true"
      style={{ transform: `translateY(${offset}%)` }}
    />
  );
}
