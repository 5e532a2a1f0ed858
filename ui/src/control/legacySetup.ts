// The setup that older versions kept in this computer's local storage. It is
// moved to the workshop service once and then removed, so that the robot, not
// the computer, carries the setup. Only what still names a profile of the
// robot is carried over.

import { readStoredJson, removeStored } from "../foundation/storage";
import {
  activeHardwareProfilesKey,
  controlProfileBindingsKey,
  controlQuorvaneLayoutKey,
} from "../foundation/storageKeys";
import type { HardwareProfile } from "../link";
import {
  ControlCatalogue,
  emptyControlSetup,
  isShortcutId,
  isShortcutKey,
  maxLabelLength,
  maxShortcuts,
  shortcutBehavior,
  shortcutEligible,
  withoutControlCharacters,
} from "./controlSetup";
import type { ControlSetup, LegacySetup, ShortcutRecord } from "./types";

type JsonObject = Record<string, unknown>;

function asObject(value: unknown): JsonObject | null {
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as JsonObject)
    : null;
}

function own(object: JsonObject | null, key: string): unknown {
  return object !== null && Object.hasOwn(object, key) ? object[key] : undefined;
}

/** The robot's older local setup, or null when neither of its records is an object. */
export function readLegacySetup(robotId: string): LegacySetup | null {
  const layout = readStoredJson("local", controlQuorvaneLayoutKey(robotId));
  const bindings = readStoredJson("local", controlProfileBindingsKey(robotId));
  if (asObject(layout) === null && asObject(bindings) === null) return null;
  return { layout, bindings };
}

/** Removes every older local setup record of the robot. */
export function removeLegacySetup(robotId: string): void {
  removeStored("local", controlQuorvaneLayoutKey(robotId));
  removeStored("local", controlProfileBindingsKey(robotId));
  removeStored("local", activeHardwareProfilesKey(robotId));
}

// The strips' old base keys meant their first position.
const legacyStripBindings: readonly (readonly [string, string])[] = [
  ["auxlight_1", "auxlight_1.1"],
  ["auxlight_2", "auxlight_2.1"],
];

function newShortcutId(): string {
  return crypto.randomUUID();
}

function migrateShortcuts(value: unknown, eligible: (id: unknown) => string): ShortcutRecord[] {
  if (!Array.isArray(value)) return [];
  const ids = new Set<string>();
  const keys = new Set<string>();
  const shortcuts: ShortcutRecord[] = [];
  for (const element of value) {
    if (shortcuts.length >= maxShortcuts) break;
    const item = asObject(element);
    const key = own(item, "key");
    if (item === null || !isShortcutKey(key) || keys.has(key)) continue;
    keys.add(key);
    // Ids must stay unique in a setup, so a repeated id gets a new one too.
    const storedId = own(item, "id");
    const id = isShortcutId(storedId) && !ids.has(storedId) ? storedId : newShortcutId();
    ids.add(id);
    const label = own(item, "label");
    shortcuts.push({
      id,
      key,
      profileId: eligible(own(item, "profileId")),
      offProfileId: eligible(own(item, "offProfileId")),
      behavior: shortcutBehavior(own(item, "behavior")),
      label:
        typeof label === "string" ? withoutControlCharacters(label).slice(0, maxLabelLength) : "",
    });
  }
  return shortcuts;
}

/**
 * The older local setup as a setup of the workshop's profiles, or null when
 * nothing in it is worth moving (no binding, no shortcut, no slider).
 */
export function migrateLegacySetup(
  legacy: LegacySetup,
  profiles: readonly HardwareProfile[],
): ControlSetup | null {
  const byId = new Map(profiles.map((profile) => [profile.id, profile]));
  const counts = (value: unknown): value is string => typeof value === "string" && byId.has(value);

  const bindings: Record<string, string> = {};
  const storedBindings = asObject(legacy.bindings);
  for (const { id } of ControlCatalogue) {
    const value = own(storedBindings, id);
    if (counts(value)) bindings[id] = value;
  }
  for (const [legacyKey, id] of legacyStripBindings) {
    const value = own(storedBindings, legacyKey);
    if (counts(value)) bindings[id] = value;
  }

  const layout = asObject(legacy.layout);
  const servo = asObject(own(asObject(own(layout, "widgets")), "servo"));
  const slider = own(servo, "kind") === "servo-slider";
  if (slider && bindings["servo.angle"] === undefined) {
    const profileId = own(servo, "profileId");
    if (counts(profileId)) bindings["servo.angle"] = profileId;
  }

  const eligible = (value: unknown): string => {
    const profile = counts(value) ? byId.get(value) : undefined;
    return profile !== undefined && shortcutEligible(profile) ? profile.id : "";
  };
  const shortcuts = migrateShortcuts(own(layout, "shortcuts"), eligible);

  if (Object.keys(bindings).length === 0 && shortcuts.length === 0 && !slider) return null;
  return {
    ...emptyControlSetup,
    servoWidget: slider ? "servo-slider" : "native",
    bindings,
    shortcuts,
  };
}
