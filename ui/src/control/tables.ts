// The fixed tables that the control settings and the control screen are held
// to. Their order is the order of the panels, the catalogue and the commands.

import type {
  AuxLightPosition,
  HeadlightLevel,
  LightEntry,
  LightId,
  LightSetting,
  P4Profile,
  Resolution,
  ResolutionOption,
} from "./types";

export const HeadlightLevels: readonly HeadlightLevel[] = [100, 75, 50, 25];

export const AuxLightPositions: readonly AuxLightPosition[] = [1, 2, 3, 4];

/** The four lights of the control screen, in panel order. */
export const LightTable: readonly LightEntry[] = [
  { id: "headlight1", base: "headlight_1", label: "LOW BEAM", settings: HeadlightLevels },
  { id: "headlight2", base: "headlight_2", label: "HIGH BEAM", settings: HeadlightLevels },
  { id: "auxlight1", base: "auxlight_1", label: "LIGHT 01", settings: AuxLightPositions },
  { id: "auxlight2", base: "auxlight_2", label: "LIGHT 02", settings: AuxLightPositions },
];

/** The light of a settings key. */
export function lightEntry(id: LightId): LightEntry {
  const entry = LightTable.find((light) => light.id === id);
  if (entry === undefined) throw new RangeError(`unknown light ${String(id)}`);
  return entry;
}

/** The control id of a light at a setting, such as headlight_1.75. */
export function lightControlId(light: LightEntry, setting: LightSetting): string {
  return `${light.base}.${setting}`;
}

/** The control id that switches a light off, such as auxlight_2.off. */
export function lightOffControlId(light: LightEntry): string {
  return `${light.base}.off`;
}

/** The stream resolutions of the media panel, in the order offered. */
export const ResolutionOptions: readonly ResolutionOption[] = [
  { label: "320", detail: "320×240", value: 5 },
  { label: "480", detail: "480×320", value: 7 },
  { label: "640", detail: "640×480", value: 8 },
];

/** The P4 video profile that stands for each resolution value. */
export const P4ProfileByResolution: Readonly<Record<Resolution, P4Profile>> = {
  5: "544p25",
  7: "720p30",
  8: "1080p30",
};

/** The resolution value a P4 video profile stands for, or null for any other text. */
export function resolutionForP4Profile(profile: unknown): Resolution | null {
  for (const option of ResolutionOptions) {
    if (P4ProfileByResolution[option.value] === profile) return option.value;
  }
  return null;
}

/** The legacy JPEG quality of quality levels 1 to 10. */
export const JpegQualityLevels: readonly number[] = [40, 37, 34, 31, 28, 24, 21, 18, 15, 12];

/** The quality level the control screen always asks for. */
export const fixedQualityLevel = 8;

/**
 * The JPEG quality of a quality level: the level rounded and clamped to 1 to
 * 10. A level that is no number at all asks for the fixed level's quality
 * rather than for an undefined one.
 */
export function jpegQualityFor(level: number): number {
  const rounded = Number.isNaN(level) ? fixedQualityLevel : Math.round(level);
  // The clamp keeps the index inside the ten entries.
  return JpegQualityLevels[Math.min(10, Math.max(1, rounded)) - 1] as number;
}
