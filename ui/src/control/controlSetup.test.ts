import { describe, expect, it } from "vitest";
import type { HardwareProfile } from "../link";
import {
  ControlCatalogue,
  ShortcutKeys,
  emptyControlSetup,
  missingProfiles,
  normalizeControlSetup,
  normalizeSetupProfiles,
  sameControlSetup,
  serializeControlSetup,
  servoAngleEligible,
  shortcutEligible,
} from "./controlSetup";
import type { ControlSetup, ShortcutRecord } from "./types";

function shortcut(n: number, key: string, extra: Record<string, unknown> = {}) {
  return { id: `s${n}`, key, profile_id: `p${n}`, ...extra };
}

function shortcutsOf(document: unknown): readonly ShortcutRecord[] {
  return normalizeControlSetup(document)?.shortcuts ?? [];
}

describe("the fixed vocabulary", () => {
  it("offers 32 shortcut keys without the drive keys", () => {
    expect(ShortcutKeys).toHaveLength(32);
    expect(ShortcutKeys.join("")).toBe("BCEFGHIJKLMNOPQRTUVXYZ0123456789");
  });

  it("lists the 28 controls in dialog order with their groups", () => {
    expect(ControlCatalogue).toHaveLength(28);
    expect(ControlCatalogue.slice(0, 9).map((c) => c.id)).toEqual([
      "motion.forward",
      "motion.reverse",
      "motion.left",
      "motion.right",
      "motion.brake",
      "servo.position_1",
      "servo.position_2",
      "servo.angle",
      "headlight_1.100",
    ]);
    expect(ControlCatalogue.filter((c) => c.group === "LED strip 2")).toEqual([
      { id: "auxlight_2.1", label: "POSITION 1", group: "LED strip 2" },
      { id: "auxlight_2.2", label: "POSITION 2", group: "LED strip 2" },
      { id: "auxlight_2.3", label: "POSITION 3", group: "LED strip 2" },
      { id: "auxlight_2.4", label: "POSITION 4", group: "LED strip 2" },
      { id: "auxlight_2.off", label: "OFF", group: "LED strip 2" },
    ]);
    expect(ControlCatalogue.filter((c) => c.group === "Low beam").map((c) => c.label)).toEqual([
      "100%",
      "75%",
      "50%",
      "25%",
      "OFF",
    ]);
  });
});

describe("normalizeControlSetup", () => {
  it.each([
    ["nothing", undefined],
    ["null", null],
    ["a list", [{ revision: 3 }]],
    ["a text", '{"revision": 3}'],
    ["a number", 3],
  ])("reads %s as no setup at all", (_, document) => {
    expect(normalizeControlSetup(document)).toBeNull();
  });

  it("reads an empty object as an empty setup", () => {
    expect(normalizeControlSetup({})).toEqual(emptyControlSetup);
  });

  it("reads a complete document", () => {
    expect(
      normalizeControlSetup({
        revision: 4,
        updated_at: "2026-03-07T10:00:00.000Z",
        widgets: { servo: "servo-slider" },
        bindings: { "motion.forward": "motion.forward", "servo.angle": "arm.angle" },
        control_keys: {},
        shortcuts: [
          {
            id: "beacon",
            key: "B",
            profile_id: "beacon.on",
            off_profile_id: "beacon.off",
            behavior: "toggle",
            label: "Beacon",
          },
        ],
      }),
    ).toEqual({
      revision: 4,
      updatedAt: "2026-03-07T10:00:00.000Z",
      servoWidget: "servo-slider",
      bindings: { "motion.forward": "motion.forward", "servo.angle": "arm.angle" },
      shortcuts: [
        {
          id: "beacon",
          key: "B",
          profileId: "beacon.on",
          offProfileId: "beacon.off",
          behavior: "toggle",
          label: "Beacon",
        },
      ],
    });
  });

  it.each<[string, unknown, number]>([
    ["a whole number", 7, 7],
    ["zero", 0, 0],
    ["a negative number", -1, 0],
    ["a fraction", 2.5, 0],
    ["a numeric text", "3", 0],
    ["beyond safe integers", 2 ** 53, 0],
    ["null", null, 0],
  ])("reads a revision given as %s", (_, revision, expected) => {
    expect(normalizeControlSetup({ revision })?.revision).toBe(expected);
  });

  it.each<[string, unknown, string | null]>([
    ["a short text", "yesterday", "yesterday"],
    ["a long text, cut to 40", "x".repeat(41), "x".repeat(40)],
    ["a number", 1_772_877_600_000, null],
  ])("reads an update time given as %s", (_, updatedAt, expected) => {
    expect(normalizeControlSetup({ updated_at: updatedAt })?.updatedAt).toBe(expected);
  });

  it.each<[string, unknown, string]>([
    ["the slider", { servo: "servo-slider" }, "servo-slider"],
    ["the rocker", { servo: "native" }, "native"],
    ["an unknown widget", { servo: "dial" }, "native"],
    ["the slider as an object", { servo: { kind: "servo-slider" } }, "native"],
    ["a widgets list", ["servo-slider"], "native"],
  ])("reads the servo widget given %s", (_, widgets, expected) => {
    expect(normalizeControlSetup({ widgets })?.servoWidget).toBe(expected);
  });

  it.each<[string, unknown, Record<string, string>]>([
    ["a list as no bindings", ["motion.forward"], {}],
    [
      "unknown control ids dropped",
      { "motion.jump": "p", "headlight_1.60": "p", "motion.brake": "brake" },
      { "motion.brake": "brake" },
    ],
    [
      "values of 1 to 128 characters only",
      {
        "motion.forward": "",
        "motion.reverse": "r".repeat(128),
        "motion.left": "l".repeat(129),
        "motion.right": 5,
      },
      { "motion.reverse": "r".repeat(128) },
    ],
    [
      "a legacy light key as the light's first setting",
      { headlight_1: "low", auxlight_2: "strip" },
      { "headlight_1.100": "low", "auxlight_2.1": "strip" },
    ],
    [
      "the new id before the legacy key",
      { headlight_1: "old", "headlight_1.100": "new" },
      { "headlight_1.100": "new" },
    ],
    [
      "an unusable new id leaves room for the legacy key",
      { headlight_2: "old", "headlight_2.100": "" },
      { "headlight_2.100": "old" },
    ],
  ])("reads bindings: %s", (_, bindings, expected) => {
    expect(normalizeControlSetup({ bindings })?.bindings).toEqual(expected);
  });

  it("keeps the first 32 of 40 shortcuts", () => {
    // Only 32 keys exist, so the last eight reuse keys and the list ends at 32.
    const forty = Array.from({ length: 40 }, (_, n) => shortcut(n, ShortcutKeys[n % 32] ?? "B"));
    const read = shortcutsOf({ shortcuts: forty });
    expect(read.map((s) => s.id)).toEqual(Array.from({ length: 32 }, (_, n) => `s${n}`));
  });

  it.each<[string, unknown[], string[]]>([
    ["a repeated key keeps the first", [shortcut(1, "B"), shortcut(2, "B")], ["s1"]],
    [
      "a repeated id keeps the first",
      [shortcut(1, "B"), { ...shortcut(2, "C"), id: "s1" }],
      ["s1"],
    ],
    ["a drive key is dropped", [shortcut(1, "W"), shortcut(2, "A"), shortcut(3, "C")], ["s3"]],
    ["a lower-case key is dropped", [shortcut(1, "b")], []],
    [
      "a rejected element claims neither its id nor its key",
      [{ ...shortcut(1, "W") }, { ...shortcut(2, "C"), id: "-bad" }, shortcut(1, "C")],
      ["s1"],
    ],
    [
      "ids of the wrong shape are dropped",
      [
        { ...shortcut(1, "B"), id: "_lead" },
        { ...shortcut(2, "C"), id: "a".repeat(65) },
        { ...shortcut(3, "E"), id: "has space" },
        { ...shortcut(4, "F"), id: 4 },
        { ...shortcut(5, "G"), id: "a".repeat(64) },
      ],
      ["a".repeat(64)],
    ],
    [
      "elements that are no objects are dropped",
      [null, "B", ["s1", "B"], shortcut(1, "B")],
      ["s1"],
    ],
  ])("reads shortcuts: %s", (_, shortcuts, ids) => {
    expect(shortcutsOf({ shortcuts }).map((s) => s.id)).toEqual(ids);
  });

  it.each<[string, Record<string, unknown>, Partial<ShortcutRecord>]>([
    ["an unknown behaviour as trigger", { behavior: "latch" }, { behavior: "trigger" }],
    ["hold", { behavior: "hold" }, { behavior: "hold" }],
    ["a long profile id as empty", { profile_id: "p".repeat(129) }, { profileId: "" }],
    ["a numeric off profile as empty", { off_profile_id: 7 }, { offProfileId: "" }],
    ["a label cut to 48", { label: "L".repeat(60) }, { label: "L".repeat(48) }],
    ["a label with a tab kept in memory", { label: " A\tB " }, { label: " A\tB " }],
    ["a label that is no text as empty", { label: 12 }, { label: "" }],
  ])("reads a shortcut with %s", (_, extra, expected) => {
    expect(shortcutsOf({ shortcuts: [shortcut(1, "B", extra)] })[0]).toMatchObject(expected);
  });
});

const setup: ControlSetup = {
  revision: 3,
  updatedAt: "2026-03-07T10:00:00.000Z",
  servoWidget: "native",
  bindings: { "servo.angle": "arm.angle", "motion.forward": "motion.forward", "motion.left": "" },
  shortcuts: [
    {
      id: "s1",
      key: "B",
      profileId: "beacon.on",
      offProfileId: "beacon.off",
      behavior: "toggle",
      label: " Be\tacon\u007f ",
    },
  ],
};

describe("serializeControlSetup", () => {
  it("writes bindings in catalogue order, no empty ones, and clean labels", () => {
    const config = serializeControlSetup(setup);
    expect(JSON.stringify(config)).toBe(
      JSON.stringify({
        widgets: { servo: "native" },
        bindings: { "motion.forward": "motion.forward", "servo.angle": "arm.angle" },
        control_keys: {},
        shortcuts: [
          {
            id: "s1",
            key: "B",
            behavior: "toggle",
            profile_id: "beacon.on",
            off_profile_id: "beacon.off",
            label: "Beacon",
          },
        ],
      }),
    );
  });

  it("reads back what it wrote", () => {
    const again = normalizeControlSetup({ ...serializeControlSetup(setup), revision: 3 });
    expect(again && sameControlSetup(again, setup)).toBe(true);
  });
});

describe("sameControlSetup", () => {
  it.each<[string, ControlSetup, boolean]>([
    ["another revision and time", { ...setup, revision: 9, updatedAt: null }, true],
    [
      "the same bindings entered in another order",
      { ...setup, bindings: { "motion.forward": "motion.forward", "servo.angle": "arm.angle" } },
      true,
    ],
    [
      "a label differing only in control characters",
      { ...setup, shortcuts: [{ ...setup.shortcuts[0]!, label: "Beacon" }] },
      true,
    ],
    ["another binding", { ...setup, bindings: { "servo.angle": "arm.angle" } }, false],
    ["another widget", { ...setup, servoWidget: "servo-slider" }, false],
    [
      "another behaviour",
      { ...setup, shortcuts: [{ ...setup.shortcuts[0]!, behavior: "hold" }] },
      false,
    ],
  ])("compares a setup with %s: %s", (_, other, same) => {
    expect(sameControlSetup(setup, other)).toBe(same);
  });
});

describe("normalizeSetupProfiles", () => {
  it("keeps objects with a new text id and only the known fields", () => {
    expect(
      normalizeSetupProfiles([
        {
          id: "arm",
          label: "Arm",
          mode: "servo",
          servo_mode: "hold",
          duration_ms: 0,
          system: false,
          pin: 4,
        },
        { id: "arm", label: "Again" },
        { id: "" },
        { id: 5 },
        "beacon",
        null,
        {
          id: "strip",
          label: 3,
          mode: 1,
          servo_mode: "spin",
          duration_ms: Number.NaN,
          system: "yes",
        },
      ]),
    ).toEqual([
      { id: "arm", label: "Arm", mode: "servo", servo_mode: "hold", duration_ms: 0, system: false },
      { id: "strip" },
    ]);
  });

  it.each([null, {}, "[]", 3])("reads %j as no profiles", (value) => {
    expect(normalizeSetupProfiles(value)).toEqual([]);
  });
});

describe("profile eligibility", () => {
  it.each<[string, HardwareProfile, boolean, boolean]>([
    ["a holding servo", { id: "arm", mode: "servo", servo_mode: "hold" }, true, true],
    ["a servo without a servo mode", { id: "arm", mode: "servo" }, true, true],
    ["a pulse servo", { id: "arm", mode: "servo", servo_mode: "pulse" }, true, false],
    ["a timed servo", { id: "arm", mode: "servo", duration_ms: 400 }, true, false],
    ["a servo with a zero duration", { id: "arm", mode: "servo", duration_ms: 0 }, true, true],
    ["an axis", { id: "drive", mode: "axis" }, false, false],
    ["a motion profile", { id: "motion.forward", mode: "pwm" }, false, false],
    ["a light", { id: "headlight_1.100", mode: "pwm" }, true, false],
  ])("judges %s (shortcut %s, angle slider %s)", (_, profile, shortcutOk, angleOk) => {
    expect(shortcutEligible(profile)).toBe(shortcutOk);
    expect(servoAngleEligible(profile)).toBe(angleOk);
  });
});

describe("missingProfiles", () => {
  it("lists unknown ids once, bindings first, then shortcuts", () => {
    const used: ControlSetup = {
      ...emptyControlSetup,
      bindings: {
        "servo.angle": "gone.arm",
        "motion.forward": "motion.forward",
        "motion.brake": "gone.arm",
      },
      shortcuts: [
        {
          id: "a",
          key: "B",
          profileId: "gone.on",
          offProfileId: "gone.off",
          behavior: "toggle",
          label: "",
        },
        {
          id: "b",
          key: "C",
          profileId: "",
          offProfileId: "gone.arm",
          behavior: "trigger",
          label: "",
        },
      ],
    };
    expect(missingProfiles(used, [{ id: "motion.forward" }])).toEqual([
      "gone.arm",
      "gone.on",
      "gone.off",
    ]);
  });
});
