import { afterEach, describe, expect, it, vi } from "vitest";
import {
  clampSetting,
  controlSettingsKey,
  defaultControlSettings,
  isFeedPausedStored,
  loadControlSettings,
  saveControlSettings,
} from "./controlSettings";
import type { ControlSettings } from "./types";

const robot = "TSD-9651";
const key = "tormvale.tessirodControlSettings.v1.TSD-9651";

function storeText(text: string): void {
  localStorage.setItem(key, text);
}

function storeRecord(record: unknown): void {
  storeText(JSON.stringify(record));
}

afterEach(() => {
  localStorage.clear();
});

describe("clampSetting", () => {
  it.each([
    ["a number inside the range", 55, 55],
    ["a half rounded upward", 54.5, 55],
    ["19.6 rounded, then inside", 19.6, 20],
    ["above the range", 250, 100],
    ["below the range", -3, 20],
    ["null as 0, clamped", null, 20],
    ["false as 0, clamped", false, 20],
    ["true as 1, clamped", true, 20],
    ["the empty text as 0, clamped", "", 20],
    ["a numeric text", "70", 70],
    ["a non-numeric text", "fast", 77],
    ["an infinite number", Number.POSITIVE_INFINITY, 77],
    ["a numeric text beyond finite", "1e999", 77],
    ["a list", [50], 77],
    ["an object", { value: 50 }, 77],
    ["nothing", undefined, 77],
  ])("reads %s", (_, value, expected) => {
    expect(clampSetting(value, 20, 100, 77)).toBe(expected);
  });
});

describe("loadControlSettings", () => {
  it("gives the defaults when nothing is stored", () => {
    expect(loadControlSettings(robot)).toEqual(defaultControlSettings());
  });

  it.each([
    ["text that is no JSON", "{drivePower: 50"],
    ["JSON null", "null"],
    ["a JSON list", "[1, 2]"],
    ["a JSON number", "42"],
    ["the empty text", ""],
  ])("gives the defaults for %s", (_, text) => {
    storeText(text);
    expect(loadControlSettings(robot)).toEqual(defaultControlSettings());
  });

  it("gives the defaults when storage refuses to be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(loadControlSettings(robot)).toEqual(defaultControlSettings());
  });

  it("reads back a complete record unchanged", () => {
    const record: ControlSettings = {
      qualityLevel: 8,
      resolution: 7,
      drivePower: 60,
      maneuverPower: 40,
      servoPosition: 2,
      servoAngle: 135,
      isFeedPaused: true,
      auxState: { headlight1: true, headlight2: false, auxlight1: true, auxlight2: false },
      lightSettings: { headlight1: 50, headlight2: 25, auxlight1: 3, auxlight2: 4 },
      microphoneEnabled: true,
      speakerEnabled: true,
      speakerVolume: 80,
    };
    storeRecord(record);
    expect(loadControlSettings(robot)).toEqual(record);
  });

  // Each row stores one field on top of an otherwise empty record and names
  // the fields that must differ from the defaults afterwards.
  it.each<[string, Record<string, unknown>, Partial<ControlSettings>]>([
    ["a stored quality level ignored", { qualityLevel: 3 }, {}],
    ["resolution 7 kept", { resolution: 7 }, { resolution: 7 }],
    ["resolution 8 kept", { resolution: 8 }, { resolution: 8 }],
    ["resolution 6 as 5", { resolution: 6 }, {}],
    ["resolution as the text 7 as 5", { resolution: "7" }, {}],
    ["resolution 7.0 kept (the same JSON number)", { resolution: 7.0 }, { resolution: 7 }],
    [
      "drive power 55 kept, not snapped to tens",
      { drivePower: 55 },
      { drivePower: 55, maneuverPower: 55 },
    ],
    ["drive power null as 20", { drivePower: null }, { drivePower: 20, maneuverPower: 20 }],
    ["drive power as a word as 100", { drivePower: "max" }, {}],
    ["drive power 250 as 100", { drivePower: 250 }, {}],
    ["drive power 19.6 as 20", { drivePower: 19.6 }, { drivePower: 20, maneuverPower: 20 }],
    [
      "manoeuvre power of its own",
      { drivePower: 30, maneuverPower: 90 },
      { drivePower: 30, maneuverPower: 90 },
    ],
    [
      "manoeuvre power unreadable falls to the drive power",
      { drivePower: 40, maneuverPower: "x" },
      { drivePower: 40, maneuverPower: 40 },
    ],
    ["manoeuvre power 10 as 20", { maneuverPower: 10 }, { maneuverPower: 20 }],
    ["servo position 2 kept", { servoPosition: 2 }, { servoPosition: 2 }],
    ["servo position as the text 2 as 1", { servoPosition: "2" }, {}],
    ["servo position 3 as 1", { servoPosition: 3 }, {}],
    ["servo angle 200 as 180", { servoAngle: 200 }, { servoAngle: 180 }],
    ["servo angle -1 as 0", { servoAngle: -1 }, { servoAngle: 0 }],
    ["servo angle unreadable as 90", { servoAngle: {} }, {}],
    ["stand-by as the text true ignored", { isFeedPaused: "true" }, {}],
    ["stand-by as 1 ignored", { isFeedPaused: 1 }, {}],
    ["microphone switch kept", { microphoneEnabled: true }, { microphoneEnabled: true }],
    ["speaker switch as a text ignored", { speakerEnabled: "yes" }, {}],
    ["speaker volume 100.4 as 100", { speakerVolume: 100.4 }, { speakerVolume: 100 }],
    ["speaker volume -5 as 0", { speakerVolume: -5 }, { speakerVolume: 0 }],
    ["speaker volume null as 0", { speakerVolume: null }, { speakerVolume: 0 }],
  ])("reads %s", (_, stored, changed) => {
    storeRecord(stored);
    expect(loadControlSettings(robot)).toEqual({ ...defaultControlSettings(), ...changed });
  });

  const complete: ControlSettings = {
    qualityLevel: 8,
    resolution: 8,
    drivePower: 40,
    maneuverPower: 70,
    servoPosition: 2,
    servoAngle: 10,
    isFeedPaused: true,
    auxState: { headlight1: true, headlight2: true, auxlight1: true, auxlight2: true },
    lightSettings: { headlight1: 25, headlight2: 50, auxlight1: 4, auxlight2: 3 },
    microphoneEnabled: true,
    speakerEnabled: true,
    speakerVolume: 5,
  };

  it.each(Object.keys(complete).filter((field) => field !== "qualityLevel"))(
    "gives only %s its fallback when it is missing from a complete record",
    (field) => {
      const rest: Record<string, unknown> = { ...complete };
      delete rest[field];
      storeRecord(rest);
      const fallback: Partial<Record<string, unknown>> = {
        ...defaultControlSettings(),
        // A missing manoeuvre power follows the drive power read before it.
        maneuverPower: complete.drivePower,
      };
      expect(loadControlSettings(robot)).toEqual({ ...complete, [field]: fallback[field] });
    },
  );

  it.each([20, 30, 40, 50, 60, 70, 80, 90, 100])("reads back the slider power %s", (power) => {
    storeRecord({ drivePower: power, maneuverPower: power });
    expect(loadControlSettings(robot)).toMatchObject({ drivePower: power, maneuverPower: power });
  });

  it.each<[string, unknown, ControlSettings["auxState"]]>([
    [
      "a list as all off",
      [true, true],
      { headlight1: false, headlight2: false, auxlight1: false, auxlight2: false },
    ],
    [
      "a text as all off",
      "on",
      { headlight1: false, headlight2: false, auxlight1: false, auxlight2: false },
    ],
    [
      "each member on its own",
      { headlight1: true, headlight2: "true", auxlight1: 1, auxlight2: true },
      { headlight1: true, headlight2: false, auxlight1: false, auxlight2: true },
    ],
  ])("reads the light switches given %s", (_, auxState, expected) => {
    storeRecord({ auxState });
    expect(loadControlSettings(robot).auxState).toEqual(expected);
  });

  it.each<[string, Record<string, unknown>, ControlSettings["lightSettings"]]>([
    [
      "levels and positions from their own lists",
      { lightSettings: { headlight1: 25, headlight2: 75, auxlight1: 4, auxlight2: 2 } },
      { headlight1: 25, headlight2: 75, auxlight1: 4, auxlight2: 2 },
    ],
    [
      "a headlight level outside its list as the default",
      { lightSettings: { headlight2: 60 } },
      { headlight1: 100, headlight2: 100, auxlight1: 1, auxlight2: 1 },
    ],
    [
      "a strip given a headlight level as the default",
      { lightSettings: { auxlight1: 50, auxlight2: "3" } },
      { headlight1: 100, headlight2: 100, auxlight1: 1, auxlight2: 1 },
    ],
    [
      "a headlight given a strip position as the default",
      { lightSettings: { headlight1: 1 } },
      { headlight1: 100, headlight2: 100, auxlight1: 1, auxlight2: 1 },
    ],
    [
      "the legacy top-level level when the member is missing",
      { headlight1Power: 50 },
      { headlight1: 50, headlight2: 100, auxlight1: 1, auxlight2: 1 },
    ],
    [
      "the legacy top-level level when the member is null",
      {
        lightSettings: { headlight1: null, headlight2: null },
        headlight1Power: 75,
        headlight2Power: 25,
      },
      { headlight1: 75, headlight2: 25, auxlight1: 1, auxlight2: 1 },
    ],
    [
      "the member before the legacy field",
      { lightSettings: { headlight1: 25 }, headlight1Power: 50 },
      { headlight1: 25, headlight2: 100, auxlight1: 1, auxlight2: 1 },
    ],
    [
      "a legacy level outside the list as the default",
      { headlight2Power: 60 },
      { headlight1: 100, headlight2: 100, auxlight1: 1, auxlight2: 1 },
    ],
    [
      "a member of the wrong type without falling back to the legacy field",
      { lightSettings: { headlight1: "50" }, headlight1Power: 25 },
      { headlight1: 100, headlight2: 100, auxlight1: 1, auxlight2: 1 },
    ],
  ])("reads the light settings given %s", (_, stored, expected) => {
    storeRecord(stored);
    expect(loadControlSettings(robot).lightSettings).toEqual(expected);
  });

  it("reads an inherited member as missing", () => {
    storeText('{"__proto__": {"drivePower": 40}}');
    expect(loadControlSettings(robot).drivePower).toBe(100);
  });
});

describe("saveControlSettings", () => {
  it("writes every field in order and drops legacy and unknown fields", () => {
    storeRecord({ headlight1Power: 50, extra: "x" });
    const settings = { ...loadControlSettings(robot), extra: "y" } as ControlSettings;
    saveControlSettings(robot, settings);
    const text = localStorage.getItem(key) ?? "";
    expect(Object.keys(JSON.parse(text) as object)).toEqual([
      "qualityLevel",
      "resolution",
      "drivePower",
      "maneuverPower",
      "servoPosition",
      "servoAngle",
      "isFeedPaused",
      "auxState",
      "lightSettings",
      "microphoneEnabled",
      "speakerEnabled",
      "speakerVolume",
    ]);
    expect(text).not.toContain("headlight1Power");
    expect(loadControlSettings(robot).lightSettings.headlight1).toBe(50);
  });

  it("keeps each robot under its own key", () => {
    saveControlSettings("TSD-1851", { ...defaultControlSettings(), drivePower: 30 });
    expect(controlSettingsKey("TSD-1851")).toBe("tormvale.tessirodControlSettings.v1.TSD-1851");
    expect(loadControlSettings("TSD-1851").drivePower).toBe(30);
    expect(loadControlSettings(robot).drivePower).toBe(100);
  });

  it("swallows a full storage", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => saveControlSettings(robot, defaultControlSettings())).not.toThrow();
  });
});

describe("isFeedPausedStored", () => {
  it.each([
    ["true", '{"isFeedPaused": true}', true],
    ["false", '{"isFeedPaused": false}', false],
    ["the text true", '{"isFeedPaused": "true"}', false],
    ["the number 1", '{"isFeedPaused": 1}', false],
    ["a record without it", '{"drivePower": 50}', false],
    ["JSON null", "null", false],
    ["no JSON", "{isFeedPaused: true", false],
  ])("is %s for a stored %s", (_, text, expected) => {
    storeText(text);
    expect(isFeedPausedStored(robot)).toBe(expected);
  });

  it("is false when nothing is stored or storage refuses", () => {
    expect(isFeedPausedStored(robot)).toBe(false);
    storeText('{"isFeedPaused": true}');
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(isFeedPausedStored(robot)).toBe(false);
  });
});
