import type { TelemetryObject, TelemetryPath, TelemetrySnapshot } from "./types";

// Robot builds disagree on where a reading sits and what it is called, so
// every reading has a list of paths, searched in order of precedence.
const temperaturePaths: readonly TelemetryPath[] = [
  ["temperature"],
  ["temperature_c"],
  ["temp_c"],
  ["temp"],
  ["internal_temperature_c"],
  ["internal_temperature"],
  ["body_temperature"],
  ["bodyTemperature"],
  ["case_temperature"],
  ["motor_temperature"],
  ["core_temperature"],
];

const currentPaths: readonly TelemetryPath[] = [
  ["current_a"],
  ["current"],
  ["amperage"],
  ["amps"],
  ["currentA"],
  ["currentAmps"],
  ["power", "current_a"],
  ["power", "current"],
];

const voltagePaths: readonly TelemetryPath[] = [
  ["voltage"],
  ["voltage_v"],
  ["battery_voltage_v"],
  ["battery_voltage"],
  ["battery_v"],
  ["vbat"],
  ["battery", "voltage_v"],
  ["battery", "voltage"],
];

const chargingPaths: readonly TelemetryPath[] = [
  ["charging"],
  ["is_charging"],
  ["isCharging"],
  ["battery_charging"],
  ["batteryCharging"],
  ["battery", "charging"],
  ["power", "charging"],
];

const networkConnectedPaths: readonly TelemetryPath[] = [
  ["network", "connected"],
  ["wifi", "connected"],
  ["network_connected"],
  ["wifi_connected"],
  ["networkConnected"],
  ["wifiConnected"],
];

const batterySegmentPaths: readonly TelemetryPath[] = [
  ["battery_segments"],
  ["battery_bars"],
  ["batterySegments"],
  ["batteryBars"],
  ["battery", "segments"],
  ["battery", "bars"],
];

const batteryPercentPaths: readonly TelemetryPath[] = [
  ["battery_percent"],
  ["battery_percentage"],
  ["battery_pct"],
  ["battery_level"],
  ["battery_soc"],
  ["battery_charge"],
  ["charge_percent"],
  ["charge_level"],
  ["batteryPercent"],
  ["batteryPercentage"],
  ["batteryLevel"],
  ["batterySoc"],
  ["batteryCharge"],
  ["chargePercent"],
  ["chargeLevel"],
  ["battery", "percent"],
  ["battery", "percentage"],
  ["battery", "level"],
  ["battery", "soc"],
];

const rssiPaths: readonly TelemetryPath[] = [
  ["wifi_rssi_dbm"],
  ["wifi_rssi"],
  ["network_rssi_dbm"],
  ["network_rssi"],
  ["rssi_dbm"],
  ["rssi"],
  ["wifi_signal_dbm"],
  ["wifi_signal"],
  ["network_signal_dbm"],
  ["network_signal"],
  ["signal_strength"],
  ["wifiRssiDbm"],
  ["wifiRssi"],
  ["networkRssiDbm"],
  ["networkRssi"],
  ["wifiSignalDbm"],
  ["wifiSignal"],
  ["networkSignalDbm"],
  ["networkSignal"],
  ["signalStrength"],
  ["wifi", "rssi_dbm"],
  ["wifi", "rssi"],
  ["network", "rssi_dbm"],
  ["network", "rssi"],
];

const beaconPaths: readonly TelemetryPath[] = [["calvorn", "advertising"]];

const robotIdKeys = ["tessirod_id", "tessirodId", "robot_id", "robotId"] as const;

/** Keys under which a payload nests further telemetry objects, in search order. */
const nestingKeys = ["telemetry", "metrics", "data"] as const;

/** Only the first objects are searched for nested ones, which bounds the work on hostile payloads. */
const searchedObjects = 10;

/** Battery volts at 0 % and at 100 %. */
const emptyVolts = 10.6;
const fullVolts = 12.6;

/** RSSI readings at or below this are no measurement but a radio's "nothing heard" value. */
const rssiFloorDbm = -150;

/**
 * A value built by `{}` or JSON: an object whose prototype is Object's or
 * none. Lists, dates, class instances and the like are not telemetry objects.
 */
export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null) return false;
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/**
 * The payload followed by its nested telemetry objects, breadth first. A
 * payload that is not a plain object gives no objects at all.
 */
export function telemetryObjects(payload: unknown): TelemetryObject[] {
  if (!isPlainObject(payload)) return [];
  const objects: TelemetryObject[] = [payload];
  for (let index = 0; index < objects.length && index < searchedObjects; index += 1) {
    const current = objects[index];
    if (current === undefined) break;
    for (const key of nestingKeys) {
      // Own properties only: a payload cannot reach Object.prototype or
      // smuggle in values through inherited names such as "constructor".
      if (!Object.hasOwn(current, key)) continue;
      const child = current[key];
      if (isPlainObject(child) && !objects.includes(child)) objects.push(child);
    }
  }
  return objects;
}

const missing = Symbol("missing");

/** The value at the end of `path` in `object`, or `missing` when a step has no own key. */
function walk(object: TelemetryObject, path: TelemetryPath): unknown {
  let current: unknown = object;
  for (const key of path) {
    if (!isPlainObject(current) || !Object.hasOwn(current, key)) return missing;
    current = current[key];
  }
  return current;
}

/** The first value along the paths that converts; the path order outranks the object order. */
function readFirst<T>(
  objects: readonly TelemetryObject[],
  paths: readonly TelemetryPath[],
  convert: (value: unknown) => T | null,
): T | null {
  for (const path of paths) {
    for (const object of objects) {
      const value = walk(object, path);
      if (value === missing) continue;
      const converted = convert(value);
      if (converted !== null) return converted;
    }
  }
  return null;
}

/**
 * Longest text read as a number. A reading written out never needs more
 * (a double's shortest round-trip text is at most 24 characters), and a hub
 * text of megabytes is then refused without being trimmed and converted.
 */
const maxNumericTextLength = 64;

/** A finite number, or a non-blank text that is wholly one; else null. */
export function telemetryNumber(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string" || value.length > maxNumericTextLength) return null;
  const trimmed = value.trim();
  if (trimmed === "") return null;
  const number = Number(trimmed);
  return Number.isFinite(number) ? number : null;
}

/** A bool, or 1, "1", "true", 0, "0", "false"; else null. */
export function telemetryFlag(value: unknown): boolean | null {
  if (typeof value === "boolean") return value;
  if (value === 1 || value === "1" || value === "true") return true;
  if (value === 0 || value === "0" || value === "false") return false;
  return null;
}

export function readTelemetryNumber(
  objects: readonly TelemetryObject[],
  paths: readonly TelemetryPath[],
): number | null {
  return readFirst(objects, paths, telemetryNumber);
}

export function readTelemetryFlag(
  objects: readonly TelemetryObject[],
  paths: readonly TelemetryPath[],
): boolean | null {
  return readFirst(objects, paths, telemetryFlag);
}

/** Some path in some object leads to exactly null: the robot says the reading is gone. */
export function hasExplicitNull(
  objects: readonly TelemetryObject[],
  paths: readonly TelemetryPath[],
): boolean {
  return paths.some((path) => objects.some((object) => walk(object, path) === null));
}

/** The robot a payload names, trimmed, or null when it names none. */
export function telemetryRobotId(payload: unknown): string | null {
  const objects = telemetryObjects(payload);
  for (const key of robotIdKeys) {
    for (const object of objects) {
      const value = walk(object, [key]);
      if (typeof value === "string" && value.trim() !== "") return value.trim();
    }
  }
  return null;
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/**
 * Rounds away the binary representation error of decimal arithmetic, so that
 * 11.0 V reads as exactly 20 % and not 20.000000000000018 %, which would
 * otherwise round up to one segment too many.
 */
function cleanPercent(percent: number): number {
  return Math.round(percent * 1e6) / 1e6;
}

/** Battery charge from its voltage: 10.6 V is 0 %, 12.6 V is 100 %, linear between. */
export function batteryPercentFromVoltage(volts: number): number {
  return clamp(cleanPercent(((volts - emptyVolts) / (fullVolts - emptyVolts)) * 100), 0, 100);
}

/** Segments of the battery gauge: only an empty battery shows none, any charge shows one. */
export function batterySegmentsFromPercent(percent: number): number {
  const clean = cleanPercent(percent);
  return clean <= 0 ? 0 : clamp(Math.ceil(clean / 10), 0, 10);
}

/** Signal bars, 1 to 5, of an RSSI in dBm. */
export function rssiBars(dbm: number): number {
  if (dbm >= -50) return 5;
  if (dbm >= -60) return 4;
  if (dbm >= -70) return 3;
  if (dbm >= -80) return 2;
  return 1;
}

/** Reads every accepted shape of a telemetry payload into a snapshot. */
export function normalizeTelemetry(payload: unknown): TelemetrySnapshot {
  const objects = telemetryObjects(payload);
  const snapshot: TelemetrySnapshot = {};

  const temperature = readTelemetryNumber(objects, temperaturePaths);
  if (temperature !== null) snapshot.temperature = temperature;

  const current = readTelemetryNumber(objects, currentPaths);
  if (current !== null) snapshot.currentA = current;
  else if (hasExplicitNull(objects, currentPaths)) snapshot.currentA = null;

  const foundVoltage = readTelemetryNumber(objects, voltagePaths);
  const voltage = foundVoltage !== null && foundVoltage >= 0 ? foundVoltage : null;
  if (voltage !== null) snapshot.voltageV = voltage;

  const charging = readTelemetryFlag(objects, chargingPaths);
  if (charging !== null) snapshot.charging = charging;
  else if (hasExplicitNull(objects, chargingPaths)) snapshot.charging = null;

  const networkConnected = readTelemetryFlag(objects, networkConnectedPaths);
  if (networkConnected !== null) snapshot.networkConnected = networkConnected;

  const beacon = readTelemetryFlag(objects, beaconPaths);
  if (beacon !== null) snapshot.beaconAdvertising = beacon;

  const foundPercent = readTelemetryNumber(objects, batteryPercentPaths);
  const percent =
    foundPercent !== null
      ? clamp(foundPercent, 0, 100)
      : voltage !== null
        ? batteryPercentFromVoltage(voltage)
        : null;
  const segments = readTelemetryNumber(objects, batterySegmentPaths);
  if (segments !== null) snapshot.batterySegments = clamp(Math.round(segments), 0, 10);
  else if (percent !== null) snapshot.batterySegments = batterySegmentsFromPercent(percent);

  if (networkConnected === false || hasExplicitNull(objects, rssiPaths)) {
    snapshot.networkRssiDbm = null;
  } else {
    const rssi = readTelemetryNumber(objects, rssiPaths);
    if (rssi !== null && rssi > rssiFloorDbm && rssi <= 0) snapshot.networkRssiDbm = rssi;
  }

  return snapshot;
}
