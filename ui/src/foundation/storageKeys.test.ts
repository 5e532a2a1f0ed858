// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  activeHardwareProfilesKey,
  controlProfileBindingsKey,
  controlQuorvaneLayoutKey,
  mediaBoardKey,
  storageKey,
  storageKeys,
  tessirodControlSettingsKey,
  tessirodControlSettingsPrefix,
} from "./storageKeys";

describe("storage keys", () => {
  it.each([
    ["a plain name", storageKey("activeTessirodId"), "tormvale.activeTessirodId"],
    ["a versioned record", storageKey("profile_cache", 3), "tormvale.profile_cache.v3"],
    ["per-robot data", storageKey("mediaBoard", 1, "r-7"), "tormvale.mediaBoard.v1.r-7"],
  ])("build %s", (_name, key, expected) => {
    expect(key).toBe(expected);
  });

  it("are exactly the page's fixed keys", () => {
    expect(storageKeys).toEqual({
      systemSettings: "tormvale.systemSettings.v1",
      activeTessirodId: "tormvale.activeTessirodId",
      authToken: "tormvale.auth_token",
      authAttempt: "tormvale.auth_attempt.v1",
      lastExplicitLogoutAt: "tormvale.last_explicit_logout_at",
      profileCache: "tormvale.profile_cache.v3",
      profileCacheV2: "tormvale.profile_cache.v2",
      operatorTessirodsCache: "tormvale.operator_tessirods_cache.v3",
      operatorTessirodsCacheV2: "tormvale.operator_tessirods_cache.v2",
      marquelleCache: "tormvale.marquelle_cache.v1",
    });
  });

  it.each([
    [tessirodControlSettingsKey, "tormvale.tessirodControlSettings.v1.r1"],
    [mediaBoardKey, "tormvale.mediaBoard.v1.r1"],
    [controlQuorvaneLayoutKey, "tormvale.controlQuorvaneLayout.v1.r1"],
    [controlProfileBindingsKey, "tormvale.controlProfileBindings.v1.r1"],
    [activeHardwareProfilesKey, "tormvale.activeHardwareProfiles.v1.r1"],
  ])("of one robot: %o gives %s", (keyOf, expected) => {
    expect(keyOf("r1")).toBe(expected);
  });

  it("share the control settings prefix for every robot", () => {
    expect(tessirodControlSettingsPrefix).toBe("tormvale.tessirodControlSettings.v1.");
    expect(tessirodControlSettingsKey("r1").startsWith(tessirodControlSettingsPrefix)).toBe(true);
  });
});
