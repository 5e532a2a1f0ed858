// The control setup: what each built-in control and each extra key does on
// one robot. The workshop service keeps it, and every client of the robot
// runs it, so a document is read strictly against the fixed vocabulary here:
// anything that does not fit is left out rather than guessed at, and a
// document that is no object at all is no setup.

import { cutText, reportOverLimit } from "../foundation/intakeLimits";
import {
  maxHardwareProfileLabelLength,
  maxHardwareProfileModeLength,
  maxHardwareProfiles,
  type HardwareProfile,
  type ProfileBindings,
} from "../link";
import { HeadlightLevels, LightTable, lightControlId, lightOffControlId } from "./tables";
import type {
  CatalogueEntry,
  ControlSetup,
  LightEntry,
  SerializedControlSetup,
  ShortcutBehavior,
  ShortcutRecord,
} from "./types";

/** The keys a shortcut may use, in the order new shortcuts take them. W, A, S and D drive. */
export const ShortcutKeys: readonly string[] = [..."BCEFGHIJKLMNOPQRTUVXYZ", ..."0123456789"];

/** At most this many shortcuts: one per shortcut key. */
export const maxShortcuts = 32;

/** Longest profile id a document may bind. */
export const maxProfileIdLength = 128;

/** Longest shortcut label kept. */
export const maxLabelLength = 48;

/** Longest update time kept. */
export const maxUpdatedAtLength = 40;

const shortcutIdPattern = /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;

// The dialog's group of each light, in light-table order.
const lightGroups = ["Low beam", "High beam", "LED strip 1", "LED strip 2"];

function lightEntries(light: LightEntry, group: string): CatalogueEntry[] {
  const isHeadlight = light.settings === HeadlightLevels;
  return [
    ...light.settings.map((setting) => ({
      id: lightControlId(light, setting),
      label: isHeadlight ? `${setting}%` : `POSITION ${setting}`,
      group,
    })),
    { id: lightOffControlId(light), label: "OFF", group },
  ];
}

/** The 28 bindable controls, in dialog order. */
export const ControlCatalogue: readonly CatalogueEntry[] = [
  { id: "motion.forward", label: "FORWARD", group: "Motion" },
  { id: "motion.reverse", label: "REVERSE", group: "Motion" },
  { id: "motion.left", label: "TURN LEFT", group: "Motion" },
  { id: "motion.right", label: "TURN RIGHT", group: "Motion" },
  { id: "motion.brake", label: "BRAKE", group: "Motion" },
  { id: "servo.position_1", label: "POSITION 01", group: "Servo" },
  { id: "servo.position_2", label: "POSITION 02", group: "Servo" },
  { id: "servo.angle", label: "ANGLE / SLIDER", group: "Servo" },
  ...LightTable.flatMap((light, index) => lightEntries(light, lightGroups[index] ?? light.label)),
];

const catalogueIds: readonly string[] = ControlCatalogue.map((entry) => entry.id);

/** Older documents bound a light by its base alone, meaning its first setting. */
export const LegacyLightBindings: Readonly<Record<string, string>> = {
  headlight_1: "headlight_1.100",
  headlight_2: "headlight_2.100",
  auxlight_1: "auxlight_1.1",
  auxlight_2: "auxlight_2.1",
};

export const emptyControlSetup: ControlSetup = Object.freeze({
  revision: 0,
  updatedAt: null,
  servoWidget: "native",
  bindings: Object.freeze({}),
  shortcuts: Object.freeze([]),
});

type JsonObject = Record<string, unknown>;

function asObject(value: unknown): JsonObject | null {
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as JsonObject)
    : null;
}

function own(object: JsonObject | null, key: string): unknown {
  return object !== null && Object.hasOwn(object, key) ? object[key] : undefined;
}

export function isCatalogueId(id: string): boolean {
  return catalogueIds.includes(id);
}

export function isShortcutKey(key: unknown): key is string {
  return typeof key === "string" && ShortcutKeys.includes(key);
}

export function isShortcutId(id: unknown): id is string {
  return typeof id === "string" && shortcutIdPattern.test(id);
}

/** A profile id as a binding: a text of 1 to 128 characters. */
function bindingValue(value: unknown): string | null {
  return typeof value === "string" && value.length >= 1 && value.length <= maxProfileIdLength
    ? value
    : null;
}

function profileIdOrEmpty(value: unknown): string {
  return typeof value === "string" && value.length <= maxProfileIdLength ? value : "";
}

export function shortcutBehavior(value: unknown): ShortcutBehavior {
  return value === "toggle" || value === "hold" ? value : "trigger";
}

function readBindings(value: unknown): Record<string, string> {
  const stored = asObject(value);
  const bindings: Record<string, string> = {};
  if (stored === null) return bindings;
  for (const id of catalogueIds) {
    const profileId = bindingValue(own(stored, id));
    if (profileId !== null) bindings[id] = profileId;
  }
  for (const [legacy, id] of Object.entries(LegacyLightBindings)) {
    const profileId = bindingValue(own(stored, legacy));
    if (profileId !== null && bindings[id] === undefined) bindings[id] = profileId;
  }
  return bindings;
}

function readShortcuts(value: unknown): ShortcutRecord[] {
  if (!Array.isArray(value)) return [];
  const ids = new Set<string>();
  const keys = new Set<string>();
  const shortcuts: ShortcutRecord[] = [];
  for (const element of value) {
    const item = asObject(element);
    const id = own(item, "id");
    const key = own(item, "key");
    // A rejected element claims neither its id nor its key.
    if (!isShortcutId(id) || ids.has(id) || !isShortcutKey(key) || keys.has(key)) continue;
    ids.add(id);
    keys.add(key);
    const label = own(item, "label");
    shortcuts.push({
      id,
      key,
      profileId: profileIdOrEmpty(own(item, "profile_id")),
      offProfileId: profileIdOrEmpty(own(item, "off_profile_id")),
      behavior: shortcutBehavior(own(item, "behavior")),
      label: typeof label === "string" ? label.slice(0, maxLabelLength) : "",
    });
  }
  return shortcuts.slice(0, maxShortcuts);
}

/** The setup a workshop document holds; null when the document is no JSON object. */
export function normalizeControlSetup(document: unknown): ControlSetup | null {
  const object = asObject(document);
  if (object === null) return null;
  const revision = own(object, "revision");
  const updatedAt = own(object, "updated_at");
  const widgets = asObject(own(object, "widgets"));
  return {
    revision:
      typeof revision === "number" && Number.isSafeInteger(revision) && revision >= 0
        ? revision
        : 0,
    updatedAt: typeof updatedAt === "string" ? updatedAt.slice(0, maxUpdatedAtLength) : null,
    servoWidget: own(widgets, "servo") === "servo-slider" ? "servo-slider" : "native",
    bindings: readBindings(own(object, "bindings")),
    shortcuts: readShortcuts(own(object, "shortcuts")),
  };
}

/** The text without control characters (below code 32, and 127). */
export function withoutControlCharacters(text: string): string {
  // eslint-disable-next-line no-control-regex -- control characters are exactly what is removed
  return text.replace(/[\u0000-\u001f\u007f]/g, "");
}

/** The `config` of a save: bindings in catalogue order, labels cleaned. */
export function serializeControlSetup(setup: ControlSetup): SerializedControlSetup {
  const bindings: Record<string, string> = {};
  for (const id of catalogueIds) {
    const profileId = setup.bindings[id];
    if (profileId !== undefined && profileId !== "") bindings[id] = profileId;
  }
  return {
    widgets: { servo: setup.servoWidget },
    bindings,
    control_keys: {},
    shortcuts: setup.shortcuts.map((shortcut) => ({
      id: shortcut.id,
      key: shortcut.key,
      behavior: shortcut.behavior,
      profile_id: shortcut.profileId,
      off_profile_id: shortcut.offProfileId,
      label: withoutControlCharacters(shortcut.label).trim(),
    })),
  };
}

/** Same content as the service would store it; revision and update time do not count. */
export function sameControlSetup(a: ControlSetup, b: ControlSetup): boolean {
  return JSON.stringify(serializeControlSetup(a)) === JSON.stringify(serializeControlSetup(b));
}

function readProfile(value: unknown): HardwareProfile | null {
  const item = asObject(value);
  const id = own(item, "id");
  if (typeof id !== "string" || id === "") return null;
  // No binding can name a longer id, so such a profile could never be used.
  if (id.length > maxProfileIdLength) {
    reportOverLimit("workshop profile id", `${maxProfileIdLength} characters`);
    return null;
  }
  const profile: HardwareProfile = { id };
  const label = own(item, "label");
  const mode = own(item, "mode");
  const servoMode = own(item, "servo_mode");
  const duration = own(item, "duration_ms");
  const system = own(item, "system");
  if (typeof label === "string") {
    profile.label = cutText(label, maxHardwareProfileLabelLength, "workshop profile label");
  }
  if (typeof mode === "string") {
    profile.mode = cutText(mode, maxHardwareProfileModeLength, "workshop profile mode");
  }
  if (servoMode === "hold" || servoMode === "pulse") profile.servo_mode = servoMode;
  if (typeof duration === "number" && Number.isFinite(duration)) profile.duration_ms = duration;
  if (typeof system === "boolean") profile.system = system;
  return profile;
}

/**
 * The workshop's profile list: objects with a new, non-empty text id, known
 * fields only, at most as many as the link keeps of the hub's list.
 */
export function normalizeSetupProfiles(value: unknown): HardwareProfile[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const profiles: HardwareProfile[] = [];
  for (const element of value as unknown[]) {
    const profile = readProfile(element);
    if (profile === null || seen.has(profile.id)) continue;
    if (profiles.length === maxHardwareProfiles) {
      reportOverLimit("workshop profile list", `${maxHardwareProfiles} entries`);
      break;
    }
    seen.add(profile.id);
    profiles.push(profile);
  }
  return profiles;
}

/** Profiles a shortcut may run: never a motion or axis profile, which the drive keys own. */
export function shortcutEligible(profile: HardwareProfile): boolean {
  return profile.mode !== "axis" && !profile.id.startsWith("motion.");
}

/** A holding servo profile, the only kind the angle slider can drive. */
export function servoAngleEligible(profile: HardwareProfile): boolean {
  const duration = profile.duration_ms;
  return (
    profile.mode === "servo" &&
    profile.servo_mode !== "pulse" &&
    !(typeof duration === "number" && duration > 0)
  );
}

/**
 * The profile ids the setup uses that `profiles` does not hold: bindings in
 * catalogue order first, then each shortcut's on and off profiles, each once.
 */
export function missingProfiles(
  setup: ControlSetup,
  profiles: readonly HardwareProfile[],
): string[] {
  const known = new Set(profiles.map((profile) => profile.id));
  const used = [
    ...Object.values(serializeControlSetup(setup).bindings),
    ...setup.shortcuts.flatMap((shortcut) => [shortcut.profileId, shortcut.offProfileId]),
  ];
  const missing: string[] = [];
  for (const id of used) {
    if (id !== "" && !known.has(id) && !missing.includes(id)) missing.push(id);
  }
  return missing;
}

/** The profile of `profiles` that the control is bound to, or null. */
export function boundProfileOf(
  bindings: ProfileBindings,
  profiles: readonly HardwareProfile[],
  controlId: string,
): HardwareProfile | null {
  const profileId = bindings[controlId];
  if (profileId === undefined || profileId === "") return null;
  return profiles.find((profile) => profile.id === profileId) ?? null;
}
