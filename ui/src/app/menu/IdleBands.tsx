import { useEffect, useRef, useState } from "react";
import { useServerNow } from "../../foundation/useServerNow";
import { plateBandOffset, signalRoll, signalRollNextStep, signalRollOffset } from "./idleMotion";
import { usePrefersReducedMotion } from "./usePrefersReducedMotion";

const rollTransform = (vh: number) => `translateY(${vh}vh)`;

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

/**
 * The light band that rolls down the menu's signal glow, a new place at each
 * whole second of its own cycle from the menu's opening (not the clock's
 * tick: see idleMotion.ts); still above the screen with reduced motion. It
 * is moved directly, so its steps re-render nothing.
 */
export function SignalRoll() {
  const still = usePrefersReducedMotion();
  const band = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const element = band.current;
    if (still || element === null) return undefined;
    const openedAt = performance.now();
    // Milliseconds since the opening whose place the band shows.
    let shown = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const place = () => {
      // A timer may fire a moment early: it shows the step it was armed for.
      shown = Math.max(performance.now() - openedAt, shown);
      element.style.transform = rollTransform(signalRollOffset(openedAt + shown, openedAt));
      shown = signalRollNextStep(shown);
      timer = setTimeout(place, shown - (performance.now() - openedAt));
    };
    place();
    return () => {
      clearTimeout(timer);
      element.style.transform = rollTransform(signalRoll.fromVh);
    };
  }, [still]);

  return (
    <div
      ref={band}
      className="menu-signal-roll"
      style={{ transform: rollTransform(signalRoll.fromVh) }}
    />
  );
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
