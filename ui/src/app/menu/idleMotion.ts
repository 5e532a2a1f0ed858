// Where the menu's idle light bands stand at each second.
//
// On a window without a GPU every redraw of the page costs processor time,
// so the bands that roll over the idle menu move in once-a-second steps
// instead of on animation frames of their own. The plate's band steps with
// the clock's tick, in the same redraw as the clock beside it. The signal
// band on the far left keeps its own rhythm, counted from the menu's
// opening: without a GPU the engine redraws one box around everything that
// changed at once, and a band on the left that moved in the clock's redraw
// made that box span most of the window every second.

const secondMs = 1000;

/** The signal band on the left: a cycle of 8 s, first rolling 0.6 s after the menu opened. */
export const signalRoll = Object.freeze({ cycleMs: 8000, delayMs: 600, fromVh: -20, toVh: 102 });

/**
 * The light band of the conditions plate: a cycle of 11 s from 1.25 s after
 * the panel opened; it rolls down over the first 30 % of the cycle and then
 * waits below the plate.
 */
export const plateBand = Object.freeze({
  cycleMs: 11_000,
  delayMs: 1250,
  rollShare: 0.3,
  fromPercent: -110,
  toPercent: 560,
});

/** Milliseconds into the cycle at `now` for a band started at `startedAt`, or null before its first roll. */
function cyclePosition(now: number, startedAt: number, delayMs: number, cycleMs: number) {
  const elapsed = now - startedAt - delayMs;
  if (!Number.isFinite(elapsed) || elapsed < 0) return null;
  return elapsed % cycleMs;
}

/**
 * The signal band's offset in vh at `now`: one of eight places down the
 * screen, a new one each second of its 8 s cycle; above the screen before
 * its first roll.
 */
export function signalRollOffset(now: number, startedAt: number): number {
  const { cycleMs, delayMs, fromVh, toVh } = signalRoll;
  const at = cyclePosition(now, startedAt, delayMs, cycleMs);
  if (at === null) return fromVh;
  const step = Math.floor(at / secondMs);
  const steps = cycleMs / secondMs;
  return fromVh + ((toVh - fromVh) * step) / steps;
}

/**
 * When the signal band next takes a new place, in milliseconds since the
 * menu opened, for a view `elapsed` milliseconds after it opened: the start
 * of its first roll, then every whole second of its cycle.
 */
export function signalRollNextStep(elapsed: number): number {
  const { delayMs } = signalRoll;
  if (!(elapsed >= delayMs)) return delayMs;
  return delayMs + (Math.floor((elapsed - delayMs) / secondMs) + 1) * secondMs;
}

/**
 * The plate band's offset in percent of its own height at `now`: while it
 * rolls, the place of the cycle's present second; afterwards below the plate
 * until the next cycle; above it before the first.
 */
export function plateBandOffset(now: number, startedAt: number): number {
  const { cycleMs, delayMs, rollShare, fromPercent, toPercent } = plateBand;
  const at = cyclePosition(now, startedAt, delayMs, cycleMs);
  if (at === null) return fromPercent;
  const progress = (Math.floor(at / secondMs) * secondMs) / (cycleMs * rollShare);
  return progress >= 1 ? toPercent : fromPercent + (toPercent - fromPercent) * progress;
}

/** The conditions panel's glitch: about 0.16 s every 9 s, the first 4 s after the panel opened. */
export const panelGlitch = Object.freeze({ periodMs: 9000, delayMs: 4000 });

/**
 * The conditions panel's drift: a cycle of 13 s from 6.5 s after the panel
 * opened, 3 px left and 1 px down and back. It moves in whole steps, the
 * nearest to where a smooth drift out to mid-cycle and back would be: one
 * step each way, out a quarter of the way through the cycle and home at
 * three quarters. Without a GPU each step redraws the whole panel, and
 * whole pixels keep its lines and text sharp.
 */
export const panelDrift = Object.freeze({ cycleMs: 13_000, delayMs: 6500, x: -3, y: 1, steps: 1 });

/** The panel's drift in pixels at `now` for a panel opened at `startedAt`; none before the first cycle. */
export function panelDriftOffset(now: number, startedAt: number): { x: number; y: number } {
  const { cycleMs, delayMs, x, y, steps } = panelDrift;
  const at = cyclePosition(now, startedAt, delayMs, cycleMs);
  if (at === null) return { x: 0, y: 0 };
  const half = cycleMs / 2;
  // How far out a smooth drift would be, 0 at the cycle's ends and 1 at its middle.
  const out = at < half ? at / half : (cycleMs - at) / half;
  const share = Math.round(out * steps) / steps;
  return { x: x * share, y: y * share };
}
