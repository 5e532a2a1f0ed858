import { describe, expect, it } from "vitest";
import {
  batteryLit,
  batteryTone,
  currentFill,
  currentReading,
  dbmText,
  fpsReading,
  linkBarGeometry,
  linkBars,
  linkTone,
  powerAlerts,
  ringDash,
  shortcutHints,
  thermalFill,
  thermalReading,
  thermalTickAngles,
  voltageText,
} from "./instruments";
import type { VisibleShortcut } from "./types";

describe("LINK", () => {
  it.each([
    [true, -45, 5, "ok", "-45"],
    [null, -58, 4, "ok", "-58"],
    [true, -65.4, 3, "warn", "-65"],
    [true, -79, 2, "warn", "-79"],
    [true, -90, 1, "crit", "-90"],
    [false, -40, 0, "crit", "--"],
    [true, null, 0, "crit", "--"],
  ] as const)("network %s at %s dBm: %i bars, %s, %s", (connected, rssi, bars, tone, dbm) => {
    const readings = { networkConnected: connected, networkRssiDbm: rssi };
    expect(linkBars(readings)).toBe(bars);
    expect(linkTone(bars)).toBe(tone);
    expect(dbmText(readings)).toBe(dbm);
  });

  it.each([
    [null, "--", "idle"],
    [Number.NaN, "--", "idle"],
    [0, "0", "crit"],
    [15.4, "15", "crit"],
    [15.5, "16", "warn"],
    [19.4, "19", "warn"],
    [19.5, "20", "ok"],
    [30, "30", "ok"],
  ] as const)("frame rate %s reads %s in %s", (fps, text, tone) => {
    expect(fpsReading(fps)).toEqual({ text, tone });
  });

  it("grows the bars by 9 and places them 5 apart", () => {
    expect([0, 4].map(linkBarGeometry)).toEqual([
      { x: 0, height: 10 },
      { x: 60, height: 46 },
    ]);
  });
});

describe("THERMAL", () => {
  it.each([
    [null, 0, "--", "idle", 0],
    [22, 22, "22.0", "ok", 22 / 60],
    [39.96, 39.96, "40.0", "ok", 39.96 / 60],
    [40, 40, "40.0", "warn", 40 / 60],
    [49.9, 49.9, "49.9", "warn", 49.9 / 60],
    [50, 50, "50.0", "crit", 50 / 60],
    [75, 75, "75.0", "crit", 1],
    [-5, -5, "-5.0", "ok", 0],
  ] as const)(
    "temperature %s shown at %s reads %s in %s",
    (temperature, shown, text, tone, fill) => {
      const readings = { temperature, displayTemperature: shown };
      expect(thermalReading(readings)).toEqual({ text, tone });
      expect(thermalFill(readings)).toBeCloseTo(fill);
    },
  );

  it("draws a share of the 300° arc on a ring of radius 37", () => {
    const circumference = 2 * Math.PI * 37;
    expect(ringDash(1)).toBe(
      `${((circumference * 300) / 360).toFixed(2)} ${circumference.toFixed(2)}`,
    );
    expect(ringDash(0)).toBe(`0.00 ${circumference.toFixed(2)}`);
    expect(ringDash(0.5)).toBe(
      `${((circumference * 150) / 360).toFixed(2)} ${circumference.toFixed(2)}`,
    );
  });

  it("ticks every 10 °C from 120° around to 420°", () => {
    expect(thermalTickAngles()).toEqual([120, 170, 220, 270, 320, 370, 420]);
  });
});

describe("POWER", () => {
  it.each([
    [null, null, "--", "idle"],
    [0, 0, "0.00", "ok"],
    [0.899, 0.4495, "0.90", "ok"],
    [0.9, 0.45, "0.90", "warn"],
    [1.2, 0.6, "1.20", "warn"],
    [1.6, 0.8, "1.60", "crit"],
    [3, 1, "3.00", "crit"],
    [-0.4, 0, "-0.40", "ok"],
  ] as const)("current %s fills %s and reads %s in %s", (current, fill, text, tone) => {
    if (fill === null) expect(currentFill(current)).toBeNull();
    else expect(currentFill(current)).toBeCloseTo(fill);
    expect(currentReading(current)).toEqual({ text, tone });
  });

  it.each([
    [null, false, 0, "idle"],
    [null, true, 0, "ok"],
    [2, true, 2, "ok"],
    [2.4, false, 2, "crit"],
    [2.5, false, 3, "warn"],
    [5, null, 5, "warn"],
    [6, false, 6, "ok"],
    [12, false, 10, "ok"],
    [-1, false, 0, "crit"],
  ] as const)("battery %s charging %s lights %i in %s", (segments, charging, lit, tone) => {
    expect(batteryLit(segments)).toBe(lit);
    expect(batteryTone(segments, charging)).toBe(tone);
  });

  it.each([
    [{ currentA: 1.7, batterySegments: 8, charging: false }, true],
    [{ currentA: 0.2, batterySegments: 1, charging: false }, true],
    [{ currentA: 0.2, batterySegments: 1, charging: true }, false],
    [{ currentA: 1.2, batterySegments: 4, charging: null }, false],
    [{ currentA: null, batterySegments: null, charging: null }, false],
  ])("alerts for %j: %s", (readings, alert) => {
    expect(powerAlerts(readings)).toBe(alert);
  });

  it.each([
    [null, "--"],
    [12, "12.00"],
    [11.456, "11.46"],
  ])("voltage %s reads %s", (voltage, text) => {
    expect(voltageText(voltage)).toBe(text);
  });
});

describe("shortcut hints", () => {
  const shortcuts: VisibleShortcut[] = [
    { id: "horn", key: "H", behavior: "hold", displayLabel: "Horn" },
    { id: "beacon", key: "B", behavior: "toggle", displayLabel: "Beacon" },
    { id: "arm", key: "1", behavior: "toggle", displayLabel: "Arm" },
    { id: "snap", key: "P", behavior: "trigger", displayLabel: "Snapshot" },
  ];

  it.each([
    ["lists", ["H"], ["beacon", "snap"]],
    ["sets", new Set(["H"]), new Set(["beacon", "snap"])],
  ])("announces each key with its state, from %s", (_name, pressed, active) => {
    expect(shortcutHints(shortcuts, pressed, active)).toEqual([
      { id: "horn", key: "H", title: "Horn", label: "H: Horn", pressed: true, latched: false },
      {
        id: "beacon",
        key: "B",
        title: "Beacon",
        label: "B: Beacon, on",
        pressed: false,
        latched: true,
      },
      { id: "arm", key: "1", title: "Arm", label: "1: Arm, off", pressed: false, latched: false },
      {
        id: "snap",
        key: "P",
        title: "Snapshot",
        label: "P: Snapshot",
        pressed: false,
        latched: false,
      },
    ]);
  });
});
