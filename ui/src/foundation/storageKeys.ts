// Every key the page keeps in storage. A key is "tormvale.", a name, then
// ".v" and the record's version for versioned records, then "." and the
// robot id for per-robot data. Changing a record's layout means a new
// version, so a newer program never misreads what an older one wrote.

const prefix = "tormvale.";

/** Builds a key of the page's scheme. */
export function storageKey(name: string, version?: number, robotId?: string): string {
  const versioned = version === undefined ? name : `${name}.v${version}`;
  return robotId === undefined ? prefix + versioned : `${prefix}${versioned}.${robotId}`;
}

/** The page's fixed keys, each with the storage it lives in. */
export const storageKeys = {
  /** local: JSON `SystemSettings`. */
  systemSettings: storageKey("systemSettings", 1),
  /** local: the selected robot's id. */
  activeTessirodId: storageKey("activeTessirodId"),
  /** local: the session token. */
  authToken: storageKey("auth_token"),
  /** local: the pending sign-in attempt's state. */
  authAttempt: storageKey("auth_attempt", 1),
  /** session: whole seconds of server time of the last sign-out, or "0". */
  lastExplicitLogoutAt: storageKey("last_explicit_logout_at"),
  /** local: JSON profile cache of the signed-in account. */
  profileCache: storageKey("profile_cache", 3),
  /** local: the older profile cache, read once and removed. */
  profileCacheV2: storageKey("profile_cache", 2),
  /** local: JSON roster cache of the signed-in account. */
  operatorTessirodsCache: storageKey("operator_tessirods_cache", 3),
  /** local: the older roster cache, read once and removed. */
  operatorTessirodsCacheV2: storageKey("operator_tessirods_cache", 2),
  /** local: JSON cache of the operator's active badge artwork. */
  marquelleCache: storageKey("marquelle_cache", 1),
} as const;

/** Every robot's control settings share this prefix, followed by the robot id. */
export const tessirodControlSettingsPrefix = storageKey("tessirodControlSettings", 1) + ".";

/** local: JSON `ControlSettings` of one robot. */
export function tessirodControlSettingsKey(robotId: string): string {
  return storageKey("tessirodControlSettings", 1, robotId);
}

/** local: the robot's media board, "p4" or "s3". */
export function mediaBoardKey(robotId: string): string {
  return storageKey("mediaBoard", 1, robotId);
}

/** local: an older layout record, read once into the control setup, then removed. */
export function controlQuorvaneLayoutKey(robotId: string): string {
  return storageKey("controlQuorvaneLayout", 1, robotId);
}

/** local: an older bindings record, read once into the control setup, then removed. */
export function controlProfileBindingsKey(robotId: string): string {
  return storageKey("controlProfileBindings", 1, robotId);
}

/** local: an older record of active hardware profiles, only ever removed. */
export function activeHardwareProfilesKey(robotId: string): string {
  return storageKey("activeHardwareProfiles", 1, robotId);
}
