import { afterEach, describe, expect, it, vi } from "vitest";
import { deployment } from "./deployment";
import {
  defaultSystemSettings,
  loadSystemSettings,
  repairSystemSettings,
  saveSystemSettings,
} from "./settings";
import type { SystemSettings } from "./types";

const key = "tormvale.systemSettings.v1";

const defaults: SystemSettings = {
  hubUrl: deployment.hub,
  crtOverlay: true,
  musicEnabled: true,
  musicVolume: 50,
  sfxEnabled: true,
  sfxVolume: 100,
  desktopMicrophoneId: "",
  desktopMicrophoneLabel: "",
};

const stored: SystemSettings = {
  hubUrl: "https://hub.example.test:8443/socket",
  crtOverlay: false,
  musicEnabled: false,
  musicVolume: 20,
  sfxEnabled: false,
  sfxVolume: 70,
  desktopMicrophoneId: "mic-2",
  desktopMicrophoneLabel: "USB Microphone",
};

afterEach(() => {
  // Storage failures are faked with spies; lift them before cleaning up.
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("defaultSystemSettings", () => {
  it("holds the documented defaults, in field order", () => {
    expect(defaultSystemSettings()).toEqual(defaults);
    expect(Object.keys(defaultSystemSettings())).toEqual(Object.keys(defaults));
  });
});

describe("repairSystemSettings", () => {
  it("keeps a record that is right as it is", () => {
    expect(repairSystemSettings(stored)).toEqual(stored);
  });

  type Case = [string, keyof SystemSettings, unknown, unknown];
  it.each<Case>([
    ["hubUrl missing", "hubUrl", undefined, defaults.hubUrl],
    ["hubUrl a number", "hubUrl", 8443, defaults.hubUrl],
    ["hubUrl empty", "hubUrl", "", ""],
    ["hubUrl not an address", "hubUrl", "not a url", "not a url"],
    ["crtOverlay missing", "crtOverlay", undefined, true],
    ["crtOverlay a text", "crtOverlay", "false", true],
    ["crtOverlay a number", "crtOverlay", 0, true],
    ["musicEnabled null", "musicEnabled", null, true],
    ["musicEnabled a text", "musicEnabled", "no", true],
    ["sfxEnabled missing", "sfxEnabled", undefined, true],
    ["sfxEnabled a list", "sfxEnabled", [false], true],
    ["musicVolume missing", "musicVolume", undefined, 50],
    ["musicVolume a numeric text", "musicVolume", "70", 50],
    ["musicVolume fractional", "musicVolume", 49.6, 50],
    ["musicVolume a half", "musicVolume", 49.5, 50],
    ["musicVolume just under a half", "musicVolume", 49.49, 49],
    ["musicVolume above 100", "musicVolume", 180, 100],
    ["musicVolume negative", "musicVolume", -3, 0],
    ["musicVolume a negative half", "musicVolume", -0.5, 0],
    ["musicVolume infinite", "musicVolume", Number.POSITIVE_INFINITY, 50],
    ["musicVolume NaN", "musicVolume", Number.NaN, 50],
    ["sfxVolume missing", "sfxVolume", undefined, 100],
    ["sfxVolume negative", "sfxVolume", -3, 0],
    ["sfxVolume a boolean", "sfxVolume", true, 100],
    ["sfxVolume 100.4", "sfxVolume", 100.4, 100],
    ["desktopMicrophoneId a number", "desktopMicrophoneId", 3, ""],
    ["desktopMicrophoneId empty", "desktopMicrophoneId", "", ""],
    ["desktopMicrophoneLabel null", "desktopMicrophoneLabel", null, ""],
  ])("with %s repairs that field alone", (_name, field, value, expected) => {
    const record: Record<string, unknown> = { ...stored, [field]: value };
    if (value === undefined) delete record[field];
    expect(repairSystemSettings(record)).toEqual({ ...stored, [field]: expected });
  });

  it("repairs each field on its own", () => {
    expect(repairSystemSettings({ musicVolume: 49.6, sfxVolume: -3, crtOverlay: "on" })).toEqual({
      ...defaults,
      musicVolume: 50,
      sfxVolume: 0,
      crtOverlay: true,
    });
  });

  it("drops unknown fields", () => {
    const repaired = repairSystemSettings({ ...stored, theme: "dark", __proto__: { x: 1 } });
    expect(Object.keys(repaired)).toEqual(Object.keys(defaults));
  });

  it.each([
    ["null", null],
    ["a number", 42],
    ["a text", "settings"],
    ["a list", [stored]],
    ["undefined", undefined],
  ])("gives the defaults for %s", (_name, value) => {
    expect(repairSystemSettings(value)).toEqual(defaults);
  });
});

describe("loadSystemSettings", () => {
  it("reads back what was saved", () => {
    expect(saveSystemSettings(stored)).toBe(true);
    expect(localStorage.getItem(key)).toBe(JSON.stringify(stored));
    expect(loadSystemSettings()).toEqual(stored);
  });

  it.each([
    ["nothing stored", null],
    ["an empty text", ""],
    ["a text that is not JSON", "{musicVolume: 20"],
    ["JSON null", "null"],
    ["a JSON list", "[1,2]"],
  ])("gives the defaults for %s", (_name, text) => {
    if (text !== null) localStorage.setItem(key, text);
    expect(loadSystemSettings()).toEqual(defaults);
  });

  it("gives the defaults when storage is disabled, and saving reports the refusal", () => {
    localStorage.setItem(key, JSON.stringify(stored));
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new DOMException("Storage is disabled", "SecurityError");
    });
    expect(loadSystemSettings()).toEqual(defaults);
    expect(saveSystemSettings(stored)).toBe(false);
  });

  it("gives the defaults when reading throws", () => {
    localStorage.setItem(key, JSON.stringify(stored));
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("Storage is broken", "UnknownError");
    });
    expect(loadSystemSettings()).toEqual(defaults);
  });

  it("reports a full storage without throwing and keeps the old record", () => {
    localStorage.setItem(key, JSON.stringify(stored));
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded", "QuotaExceededError");
    });
    expect(saveSystemSettings(defaults)).toBe(false);
    expect(loadSystemSettings()).toEqual(stored);
  });
});
