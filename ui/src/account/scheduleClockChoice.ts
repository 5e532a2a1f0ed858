import type { ScheduleClock } from "./testDriveText";

// The operator's last clock choice, kept for the page's life (never stored):
// a dialog opened again shows slot times the way they were last read.
let remembered: ScheduleClock = "tormvale";

/** The clock the next test-drive dialog starts with. */
export function rememberedScheduleClock(): ScheduleClock {
  return remembered;
}

export function rememberScheduleClock(clock: ScheduleClock): void {
  remembered = clock;
}
