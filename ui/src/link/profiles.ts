import { cutText, reportOverLimit } from "../foundation/intakeLimits";
import { isPlainObject } from "./telemetry";
import type { HardwareProfile, ProfileSync, ProfileSyncState } from "./types";

const syncIdPattern = /^[a-zA-Z0-9-]{1,64}$/;
const syncStates: readonly unknown[] = ["pending", "ready", "sent"] satisfies ProfileSyncState[];

/** A hardware-profile synchronisation from the hub, or null for anything else. */
export function parseProfileSync(value: unknown): ProfileSync | null {
  if (!isPlainObject(value)) return null;
  const syncId = value.sync_id;
  const state = value.state;
  if (typeof syncId !== "string" || !syncIdPattern.test(syncId)) return null;
  if (!syncStates.includes(state)) return null;
  return { sync_id: syncId, state: state as ProfileSyncState };
}

/**
 * Most profiles a robot's list keeps. A robot has one profile per output
 * level and direction: the demo robot has 31 and the control setup binds at
 * most 28 controls and 32 shortcuts, so 256 leaves room for any real robot
 * while a hub that sends thousands cannot make the setup dialog and the
 * shortcut hints lay out thousands of rows.
 */
export const maxHardwareProfiles = 256;

/** Longest profile id kept: the control setup binds none longer, so a longer one is no use. */
export const maxHardwareProfileIdLength = 128;

/** Longest label shown: the length of a shortcut label, which is where profile labels appear. */
export const maxHardwareProfileLabelLength = 48;

/** Longest mode kept as sent; the modes the page tells apart are a few letters long. */
export const maxHardwareProfileModeLength = 32;

/** The entry with its label and mode cut to their limits; the same object when they fit. */
function boundedProfile(entry: HardwareProfile): HardwareProfile {
  const { label, mode } = entry;
  const longLabel = typeof label === "string" && label.length > maxHardwareProfileLabelLength;
  const longMode = typeof mode === "string" && mode.length > maxHardwareProfileModeLength;
  if (!longLabel && !longMode) return entry;
  const bounded = { ...entry };
  if (longLabel) {
    bounded.label = cutText(label, maxHardwareProfileLabelLength, "hardware profile label");
  }
  if (longMode) bounded.mode = cutText(mode, maxHardwareProfileModeLength, "hardware profile mode");
  return bounded;
}

/**
 * The robot's profiles from a `hardware_profiles` event: the entries of
 * `rules` that carry a text id of at most `maxHardwareProfileIdLength`
 * characters, as they come but with long labels and modes cut, and at most
 * `maxHardwareProfiles` of them; no list gives no profiles.
 */
export function hardwareProfilesFromRules(rules: unknown): HardwareProfile[] {
  if (!Array.isArray(rules)) return [];
  const profiles: HardwareProfile[] = [];
  for (const entry of rules as unknown[]) {
    if (!isPlainObject(entry) || typeof entry.id !== "string") continue;
    if (entry.id.length > maxHardwareProfileIdLength) {
      reportOverLimit("hardware profile id", `${maxHardwareProfileIdLength} characters`);
      continue;
    }
    if (profiles.length === maxHardwareProfiles) {
      reportOverLimit("hardware profile list", `${maxHardwareProfiles} entries`);
      break;
    }
    profiles.push(boundedProfile(entry as unknown as HardwareProfile));
  }
  return profiles;
}

/** Motion profiles move the robot; replaying one after a hub restart would drive it unasked. */
export function isMotionProfileId(id: string): boolean {
  return id.startsWith("motion.") || id.startsWith("system.motion.");
}

/**
 * Whether a profile's switched state is sent again when the hub reports a
 * new synchronisation: outputs that hold a level (pwm, data streams), never
 * motion.
 */
export function isResyncableProfile(profile: HardwareProfile | null | undefined): boolean {
  if (profile === null || profile === undefined || typeof profile.id !== "string") return false;
  if (isMotionProfileId(profile.id)) return false;
  return profile.mode === "pwm" || profile.mode === "data_stream";
}
