// Idle disturbances that come back every few seconds (a glitch of the menu's
// panel, of the control screen's instruments) and the panel's slow drift.
//
// On a window without a GPU every redraw costs about ten milliseconds of
// processor time, and the engine resolves a running animation at every
// frame even while its stepped value holds still: an endless 9 s animation
// that shows a glitch for 0.16 s redrew its whole element sixty times a
// second. So these run from the clock's shared once-a-second tick instead:
// the tick marks the element for the second in which a disturbance is due,
// and its short animation runs once; in between nothing runs at all.

import { useEffect, type RefObject } from "react";
import { serverClock, type ServerClock } from "./serverClock";
import { onServerSecond } from "./useServerNow";

const secondMs = 1000;

/** A disturbance every `periodMs`, the first `delayMs` after its view opened. */
export interface Burst {
  readonly periodMs: number;
  readonly delayMs: number;
}

/**
 * Whether a disturbance of `burst` is due within the second that starts at
 * `now`, for a view that opened at `startedAt`: true from the moment it is
 * due for one second, false before the first.
 */
export function burstDue(now: number, startedAt: number, burst: Burst): boolean {
  const elapsed = now - startedAt - burst.delayMs;
  if (!Number.isFinite(elapsed) || elapsed < 0) return false;
  return elapsed % burst.periodMs < secondMs;
}

/** What the tick does to the element at `now`, for a view opened at `startedAt`. */
export type SecondStep = (element: HTMLElement, now: number, startedAt: number) => void;

/**
 * Runs `step` on the element behind `ref` at once and at every tick of the
 * server clock while `enabled`; `startedAt` is the server time at which it
 * was enabled. The element is changed directly, so the tick re-renders
 * nothing; `step` writes only what differs.
 */
export function useSecondStep(
  ref: RefObject<HTMLElement | null>,
  step: SecondStep,
  enabled: boolean,
  clock: ServerClock = serverClock,
): void {
  useEffect(() => {
    const element = ref.current;
    if (!enabled || element === null) return undefined;
    const startedAt = clock.now();
    return onServerSecond((now) => step(element, now, startedAt), clock);
  }, [ref, step, enabled, clock]);
}

/** A step that marks the element with `className` in every second a disturbance of `burst` is due. */
export function burstClass(className: string, burst: Burst): SecondStep {
  return (element, now, startedAt) => {
    const due = burstDue(now, startedAt, burst);
    if (element.classList.contains(className) !== due) element.classList.toggle(className, due);
  };
}
