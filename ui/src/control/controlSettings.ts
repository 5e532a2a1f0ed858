// The operator's per-robot memory of the control surface, kept in local
// storage. Records come back from older program versions, from hand edits and
// from half-written storage, so the reader repairs each field on its own and
// never fails: a bad field falls back to its default, a bad record to all of
// them.

import { readStoredJson, writeStoredJson } from "../foundation/storage";
import { tessirodControlSettingsKey } from "../foundation/storageKeys";
import { LightTable, fixedQualityLevel } from "./tables";
import type { AuxState, ControlSettings, LightId, LightSettings, Resolution } from "./types";

type JsonObject = Record<string, unknown>;

function asObject(value: unknown): JsonObject | null {
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as JsonObject)
    : null;
}

function own(object: JsonObject | null, key: string): unknown {
  return object !== null && Object.hasOwn(object, key) ? object[key] : undefined;
}

/** The storage key of one robot's settings. */
export function controlSettingsKey(robotId: string): string {
  return tessirodControlSettingsKey(robotId);
}

export function defaultControlSettings(): ControlSettings {
  return {
    qualityLevel: fixedQualityLevel,
    resolution: 5,
    drivePower: 100,
    maneuverPower: 100,
    servoPosition: 1,
    servoAngle: 90,
    isFeedPaused: false,
    auxState: { headlight1: false, headlight2: false, auxlight1: false, auxlight2: false },
    lightSettings: { headlight1: 100, headlight2: 100, auxlight1: 1, auxlight2: 1 },
    microphoneEnabled: false,
    speakerEnabled: false,
    speakerVolume: 50,
  };
}

/** A JSON value as a number, the way JSON values convert numerically; NaN for lists and objects. */
function jsonNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string") return Number(value);
  if (typeof value === "boolean") return value ? 1 : 0;
  if (value === null) return 0;
  return Number.NaN;
}

/**
 * The value as an integer within [min, max]: converted as a JSON value
 * converts to a number, rounded (halves upward) and clamped; the fallback when
 * it converts to no finite number.
 */
export function clampSetting(value: unknown, min: number, max: number, fallback: number): number {
  const number = jsonNumber(value);
  if (!Number.isFinite(number)) return fallback;
  return Math.min(max, Math.max(min, Math.round(number)));
}

const resolutions: readonly unknown[] = [5, 7, 8] satisfies Resolution[];

function booleanOr(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

function readAuxState(value: unknown): AuxState {
  const stored = asObject(value);
  const state = defaultControlSettings().auxState;
  for (const light of LightTable) state[light.id] = booleanOr(own(stored, light.id), false);
  return state;
}

// Older records kept the headlight levels as top-level fields.
const legacyLightFields: Partial<Record<LightId, string>> = {
  headlight1: "headlight1Power",
  headlight2: "headlight2Power",
};

function readLightSettings(record: JsonObject): LightSettings {
  const stored = asObject(own(record, "lightSettings"));
  const settings: Record<LightId, number> = defaultControlSettings().lightSettings;
  for (const light of LightTable) {
    let value = own(stored, light.id);
    const legacy = legacyLightFields[light.id];
    if ((value === undefined || value === null) && legacy !== undefined)
      value = own(record, legacy);
    if (typeof value === "number" && (light.settings as readonly number[]).includes(value)) {
      settings[light.id] = value;
    }
  }
  return settings as LightSettings;
}

/** The settings held by a stored record, each field repaired by its own rule. */
export function repairControlSettings(stored: unknown): ControlSettings {
  const record = asObject(stored);
  if (record === null) return defaultControlSettings();
  const drivePower = clampSetting(own(record, "drivePower"), 20, 100, 100);
  const resolution = own(record, "resolution");
  return {
    qualityLevel: fixedQualityLevel,
    resolution: resolutions.includes(resolution) ? (resolution as Resolution) : 5,
    drivePower,
    maneuverPower: clampSetting(own(record, "maneuverPower"), 20, 100, drivePower),
    servoPosition: own(record, "servoPosition") === 2 ? 2 : 1,
    servoAngle: clampSetting(own(record, "servoAngle"), 0, 180, 90),
    isFeedPaused: booleanOr(own(record, "isFeedPaused"), false),
    auxState: readAuxState(own(record, "auxState")),
    lightSettings: readLightSettings(record),
    microphoneEnabled: booleanOr(own(record, "microphoneEnabled"), false),
    speakerEnabled: booleanOr(own(record, "speakerEnabled"), false),
    speakerVolume: clampSetting(own(record, "speakerVolume"), 0, 100, 50),
  };
}

/** The robot's stored settings, repaired; the defaults when nothing usable is stored. */
export function loadControlSettings(robotId: string): ControlSettings {
  return repairControlSettings(readStoredJson("local", controlSettingsKey(robotId)));
}

/**
 * Writes every field, in order, and nothing else, so that a legacy record is
 * rewritten without its legacy fields. Storage failures are ignored: the
 * screen keeps working with the values it holds.
 */
export function saveControlSettings(robotId: string, settings: ControlSettings): void {
  const record: ControlSettings = {
    qualityLevel: settings.qualityLevel,
    resolution: settings.resolution,
    drivePower: settings.drivePower,
    maneuverPower: settings.maneuverPower,
    servoPosition: settings.servoPosition,
    servoAngle: settings.servoAngle,
    isFeedPaused: settings.isFeedPaused,
    auxState: {
      headlight1: settings.auxState.headlight1,
      headlight2: settings.auxState.headlight2,
      auxlight1: settings.auxState.auxlight1,
      auxlight2: settings.auxState.auxlight2,
    },
    lightSettings: {
      headlight1: settings.lightSettings.headlight1,
      headlight2: settings.lightSettings.headlight2,
      auxlight1: settings.lightSettings.auxlight1,
      auxlight2: settings.lightSettings.auxlight2,
    },
    microphoneEnabled: settings.microphoneEnabled,
    speakerEnabled: settings.speakerEnabled,
    speakerVolume: settings.speakerVolume,
  };
  writeStoredJson("local", controlSettingsKey(robotId), record);
}

/**
 * Whether the robot was left in stand-by: only a stored `isFeedPaused` of
 * exactly true counts, so a damaged record never holds a robot in stand-by.
 */
export function isFeedPausedStored(robotId: string): boolean {
  const record = asObject(readStoredJson("local", controlSettingsKey(robotId)));
  return own(record, "isFeedPaused") === true;
}
