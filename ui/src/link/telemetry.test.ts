// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  batteryPercentFromVoltage,
  hasExplicitNull,
  normalizeTelemetry,
  readTelemetryFlag,
  readTelemetryNumber,
  rssiBars,
  telemetryObjects,
  telemetryRobotId,
} from "./telemetry";
import type { TelemetrySnapshot } from "./types";

describe("telemetryObjects", () => {
  it.each([
    ["null", null],
    ["a list", [{ voltage: 12 }]],
    ["a number", 12],
    ["a text", "voltage"],
    ["a class instance", new Date(0)],
  ])("gives no objects for %s", (_name, payload) => {
    expect(telemetryObjects(payload)).toEqual([]);
  });

  it("appends nested objects breadth first in the order telemetry, metrics, data", () => {
    const deep = { level: 2 };
    const telemetry = { data: deep };
    const metrics = { level: 1 };
    const data = { level: 1.5 };
    const payload = { data, metrics, telemetry };
    expect(telemetryObjects(payload)).toEqual([payload, telemetry, metrics, data, deep]);
  });

  it("lists an object reachable twice only once, so cycles end", () => {
    const shared: Record<string, unknown> = { voltage: 11 };
    shared.data = shared;
    const payload = { telemetry: shared, metrics: shared };
    expect(telemetryObjects(payload)).toEqual([payload, shared]);
  });

  it("searches only the first ten objects for children", () => {
    // A chain of nested objects: the eleventh is listed but its child is not.
    let innermost: Record<string, unknown> = { last: true };
    const chain: Record<string, unknown>[] = [innermost];
    for (let i = 0; i < 11; i += 1) {
      innermost = { telemetry: innermost };
      chain.unshift(innermost);
    }
    expect(telemetryObjects(chain[0])).toHaveLength(11);
  });

  it("follows own properties only", () => {
    const inherited = Object.create({ telemetry: { voltage: 12 } }) as object;
    expect(telemetryObjects(inherited)).toEqual([]);
    const payload = JSON.parse('{"__proto__": {"voltage": 12}}') as object;
    expect(telemetryObjects(payload)).toEqual([payload]);
    expect(normalizeTelemetry(payload)).toEqual({});
  });
});

describe("reading values", () => {
  const objects = [
    { a: " 12.5 ", flag: "true" },
    { a: 3, b: { c: "7" }, off: 0 },
  ];

  it.each([
    ["a trimmed numeric text", [["a"]], 12.5],
    ["a nested path", [["b", "c"]], 7],
    ["the next path when a value does not convert", [["x"], ["b", "c"]], 7],
  ] as const)("reads %s", (_name, paths, expected) => {
    expect(readTelemetryNumber(objects, paths)).toBe(expected);
  });

  it.each([
    ["", null],
    ["   ", null],
    ["12abc", null],
    ["Infinity", null],
    [Number.NaN, null],
    [true, null],
    ["-4", -4],
    [0, 0],
  ])("converts %j to %j", (value, expected) => {
    expect(readTelemetryNumber([{ v: value }], [["v"]])).toBe(expected);
  });

  it.each([
    [true, true],
    [1, true],
    ["1", true],
    ["true", true],
    [false, false],
    [0, false],
    ["0", false],
    ["false", false],
    ["yes", null],
    [2, null],
    ["TRUE", null],
  ])("reads the flag %j as %j", (value, expected) => {
    expect(readTelemetryFlag([{ f: value }], [["f"]])).toBe(expected);
  });

  it("finds explicit nulls, not missing keys", () => {
    expect(hasExplicitNull([{ a: 1 }, { b: { c: null } }], [["b", "c"]])).toBe(true);
    expect(hasExplicitNull([{ a: undefined }], [["a"], ["z"]])).toBe(false);
  });
});

describe("telemetryRobotId", () => {
  it.each([
    [{ tessirod_id: " TSD-1 " }, "TSD-1"],
    [{ robotId: "R2", robot_id: "R1" }, "R1"],
    [{ data: { tessirodId: "N1" }, robotId: "TOP" }, "N1"],
    [{ tessirod_id: "   ", robot_id: "R3" }, "R3"],
    [{ tessirod_id: 7 }, null],
    [{}, null],
    [null, null],
  ])("reads %j as %j", (payload, expected) => {
    expect(telemetryRobotId(payload)).toBe(expected);
  });
});

describe("normalizeTelemetry", () => {
  it.each<[string, unknown, TelemetrySnapshot]>([
    ["nothing from an empty payload", {}, {}],
    ["nothing from a payload that is not an object", "hello", {}],
    [
      "a nested battery voltage text, with its gauge",
      { battery: { voltage: "11.6" } },
      { voltageV: 11.6, batterySegments: 5 },
    ],
    [
      "the percent over the voltage",
      { battery_percent: 0, voltage: 12.6 },
      { voltageV: 12.6, batterySegments: 0 },
    ],
    ["segments 7.6 rounded", { battery_segments: 7.6 }, { batterySegments: 8 }],
    ["segments -3 clamped", { battery_segments: -3 }, { batterySegments: 0 }],
    ["segments 14 clamped", { battery_segments: 14 }, { batterySegments: 10 }],
    ["segments over percent", { battery_bars: 3, battery_percent: 90 }, { batterySegments: 3 }],
    [
      "11.0 V as 2 segments, without float noise",
      { voltage: 11.0 },
      { voltageV: 11, batterySegments: 2 },
    ],
    [
      "12.4 V as 9 segments, without float noise",
      { voltage: 12.4 },
      { voltageV: 12.4, batterySegments: 9 },
    ],
    ["10.6 V as an empty gauge", { vbat: 10.6 }, { voltageV: 10.6, batterySegments: 0 }],
    ["13 V as a full gauge", { vbat: 13 }, { voltageV: 13, batterySegments: 10 }],
    ["0.5 % as one segment", { battery_level: 0.5 }, { batterySegments: 1 }],
    ["90 % as 9 segments", { batteryLevel: 90 }, { batterySegments: 9 }],
    ["90.1 % as 10 segments", { chargePercent: 90.1 }, { batterySegments: 10 }],
    ["150 % clamped", { battery_soc: 150 }, { batterySegments: 10 }],
    ["a negative voltage as nothing at all", { voltage: -1 }, {}],
    ["current null as a cleared reading", { current_a: null }, { currentA: null }],
    ["current found under power", { power: { current: "1.5" } }, { currentA: 1.5 }],
    [
      "a found current over a null under a later name",
      { current_a: null, amps: 2 },
      { currentA: 2 },
    ],
    ["charging null as cleared", { battery: { charging: null } }, { charging: null }],
    ["charging from a text", { is_charging: "1" }, { charging: true }],
    [
      "a disconnected wifi clearing its RSSI",
      { wifi: { connected: false, rssi: -40 } },
      { networkConnected: false, networkRssiDbm: null },
    ],
    ["an explicit RSSI null", { rssi: null }, { networkRssiDbm: null }],
    ["RSSI -150 ignored", { rssi: -150 }, {}],
    ["RSSI -149 kept", { rssi: -149 }, { networkRssiDbm: -149 }],
    ["a positive RSSI ignored", { rssi: 3 }, {}],
    [
      "RSSI under network",
      { network: { rssi_dbm: -61, connected: true } },
      { networkConnected: true, networkRssiDbm: -61 },
    ],
    [
      "the first path in any object over a later path in the first object",
      { temp: 40, telemetry: { temperature: 30 } },
      { temperature: 30 },
    ],
    ["the beacon flag", { calvorn: { advertising: 1 } }, { beaconAdvertising: true }],
    [
      "values nested in metrics and data",
      { metrics: { temperature_c: "41.5" }, data: { wifiRssi: -70 } },
      { temperature: 41.5, networkRssiDbm: -70 },
    ],
  ])("reads %s", (_name, payload, expected) => {
    expect(normalizeTelemetry(payload)).toEqual(expected);
  });
});

describe("scales", () => {
  it.each([
    [10.6, 0],
    [11.6, 50],
    [12.6, 100],
    [9, 0],
    [14, 100],
    [11.0, 20],
    [12.4, 90],
  ])("reads %f V as %f %%", (volts, percent) => {
    expect(batteryPercentFromVoltage(volts)).toBe(percent);
  });

  it.each([
    [0, 5],
    [-50, 5],
    [-50.5, 4],
    [-60, 4],
    [-70, 3],
    [-80, 2],
    [-80.1, 1],
    [-149, 1],
  ])("shows %f dBm as %i bars", (dbm, bars) => {
    expect(rssiBars(dbm)).toBe(bars);
  });
});
