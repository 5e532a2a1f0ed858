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
 * The robot's profiles from a `hardware_profiles` event: the entries of
 * `rules` that carry a text id, as they come; no list gives no profiles.
 */
export function hardwareProfilesFromRules(rules: unknown): HardwareProfile[] {
  if (!Array.isArray(rules)) return [];
  return rules.filter(
    (entry): entry is HardwareProfile => isPlainObject(entry) && typeof entry.id === "string",
  );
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
