import { afterEach, describe, expect, it, vi } from "vitest";
import type { HardwareProfile } from "../link";
import { migrateLegacySetup, readLegacySetup, removeLegacySetup } from "./legacySetup";
import type { LegacySetup } from "./types";

const robot = "TSD-9651";
const layoutKey = `tormvale.controlQuorvaneLayout.v1.${robot}`;
const bindingsKey = `tormvale.controlProfileBindings.v1.${robot}`;
const activeKey = `tormvale.activeHardwareProfiles.v1.${robot}`;

const profiles: HardwareProfile[] = [
  { id: "motion.forward", mode: "axis" },
  { id: "drive.axis", mode: "axis" },
  { id: "arm.angle", mode: "servo", servo_mode: "hold" },
  { id: "low.100", mode: "pwm" },
  { id: "strip.1", mode: "data_stream" },
  { id: "beacon.on", mode: "data_stream" },
  { id: "beacon.off", mode: "data_stream" },
];

afterEach(() => {
  localStorage.clear();
});

describe("readLegacySetup", () => {
  it.each<[string, string | null, string | null, boolean]>([
    ["nothing stored", null, null, false],
    ["two records that are no objects", "[1]", "null", false],
    ["unreadable text in both", "{", "x", false],
    ["only a layout", '{"shortcuts": []}', null, true],
    [
      "only bindings beside an unreadable layout",
      "{",
      '{"motion.forward": "motion.forward"}',
      true,
    ],
  ])("finds %s: %s", (_, layout, bindings, found) => {
    if (layout !== null) localStorage.setItem(layoutKey, layout);
    if (bindings !== null) localStorage.setItem(bindingsKey, bindings);
    expect(readLegacySetup(robot) !== null).toBe(found);
  });

  it("removes all three older records of the robot only", () => {
    for (const key of [
      layoutKey,
      bindingsKey,
      activeKey,
      "tormvale.controlQuorvaneLayout.v1.TSD-1851",
    ]) {
      localStorage.setItem(key, "{}");
    }
    removeLegacySetup(robot);
    expect(Object.keys(localStorage)).toEqual(["tormvale.controlQuorvaneLayout.v1.TSD-1851"]);
  });
});

describe("migrateLegacySetup", () => {
  it.each<[string, LegacySetup]>([
    ["neither record is an object", { layout: null, bindings: [] }],
    [
      "every binding names an unknown profile",
      { layout: null, bindings: { "motion.forward": "gone" } },
    ],
    [
      "the layout holds the rocker and no shortcuts",
      { layout: { widgets: { servo: { kind: "native" } } }, bindings: {} },
    ],
  ])("moves nothing when %s", (_, legacy) => {
    expect(migrateLegacySetup(legacy, profiles)).toBeNull();
  });

  it("carries over known bindings, the strips' base keys and nothing of the headlights' base keys", () => {
    const setup = migrateLegacySetup(
      {
        layout: null,
        bindings: {
          "motion.forward": "motion.forward",
          "motion.reverse": "gone",
          "auxlight_1.1": "beacon.on",
          auxlight_1: "strip.1",
          headlight_1: "low.100",
          "motion.jump": "motion.forward",
        },
      },
      profiles,
    );
    expect(setup).toEqual({
      revision: 0,
      updatedAt: null,
      servoWidget: "native",
      bindings: { "motion.forward": "motion.forward", "auxlight_1.1": "strip.1" },
      shortcuts: [],
    });
  });

  it("takes the slider and binds its profile only when the angle is still unbound", () => {
    const layout = { widgets: { servo: { kind: "servo-slider", profileId: "arm.angle" } } };
    expect(migrateLegacySetup({ layout, bindings: null }, profiles)).toMatchObject({
      servoWidget: "servo-slider",
      bindings: { "servo.angle": "arm.angle" },
    });
    expect(
      migrateLegacySetup({ layout, bindings: { "servo.angle": "low.100" } }, profiles)?.bindings,
    ).toEqual({ "servo.angle": "low.100" });
    // A slider with a profile of no use still counts as something to move.
    const unknown = { widgets: { servo: { kind: "servo-slider", profileId: "gone" } } };
    expect(migrateLegacySetup({ layout: unknown, bindings: null }, profiles)).toMatchObject({
      servoWidget: "servo-slider",
      bindings: {},
    });
  });

  it("moves shortcuts with eligible profiles, valid keys and unique ids", () => {
    vi.spyOn(crypto, "randomUUID").mockReturnValueOnce("11111111-1111-4111-8111-111111111111");
    const setup = migrateLegacySetup(
      {
        layout: {
          shortcuts: [
            {
              id: "beacon",
              key: "B",
              profileId: "beacon.on",
              offProfileId: "beacon.off",
              behavior: "toggle",
              label: "Bea\u0007con",
            },
            { id: "again", key: "B", profileId: "beacon.on" },
            { id: "drive", key: "W", profileId: "strip.1" },
            {
              id: "beacon",
              key: "C",
              profileId: "motion.forward",
              offProfileId: "drive.axis",
              behavior: "hold",
            },
            { key: "E", profileId: "gone", label: "L".repeat(60) },
            "F",
          ],
        },
        bindings: null,
      },
      profiles,
    );
    expect(setup?.shortcuts).toEqual([
      {
        id: "beacon",
        key: "B",
        profileId: "beacon.on",
        offProfileId: "beacon.off",
        behavior: "toggle",
        label: "Beacon",
      },
      {
        id: "11111111-1111-4111-8111-111111111111",
        key: "C",
        profileId: "",
        offProfileId: "",
        behavior: "hold",
        label: "",
      },
      {
        id: expect.stringMatching(/^[0-9a-f-]{36}$/) as string,
        key: "E",
        profileId: "",
        offProfileId: "",
        behavior: "trigger",
        label: "L".repeat(48),
      },
    ]);
  });

  it("moves at most 32 shortcuts", () => {
    const keys = "BCEFGHIJKLMNOPQRTUVXYZ0123456789";
    const shortcuts = [...keys, ...keys].map((key, n) => ({
      id: `s${n}`,
      key,
      profileId: "beacon.on",
    }));
    expect(
      migrateLegacySetup({ layout: { shortcuts }, bindings: null }, profiles)?.shortcuts,
    ).toHaveLength(32);
  });
});
