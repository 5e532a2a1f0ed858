/**
 * A volume level in per cent as the settings keep it: rounded to the nearest
 * integer (halves upwards) and held between 0 and 100.
 */
export function clampLevel(value: number): number {
  // Math.round takes halves upwards, also below zero (-0.5 gives 0).
  return Math.min(100, Math.max(0, Math.round(value)));
}
