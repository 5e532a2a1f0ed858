import type { ShortcutRecord } from "../types";

/** The state colours of the instruments. */
export type Tone = "ok" | "warn" | "crit" | "idle";

/** The robot's readings as the instruments show them; null until one arrives. */
export interface TelemetryReadings {
  /** Degrees Celsius. */
  temperature: number | null;
  /** The animated temperature shown; 0 without a temperature. */
  displayTemperature: number;
  /** Amperes; expires 3 s after the last reading. */
  currentA: number | null;
  /** Battery volts. */
  voltageV: number | null;
  /** Expires 3 s after the last reading. */
  charging: boolean | null;
  /** 0 to 10. */
  batterySegments: number | null;
  networkConnected: boolean | null;
  /** dBm. */
  networkRssiDbm: number | null;
  beaconAdvertising: boolean | null;
}

/** What the telemetry state needs of the page: timers, frames and the motion wish. */
export interface TelemetryScheduler {
  setTimeout: (callback: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  requestFrame: (callback: () => void) => unknown;
  cancelFrame: (handle: unknown) => void;
  /** Milliseconds on a monotonic clock. */
  now: () => number;
  prefersReducedMotion: () => boolean;
}

/** A shortcut the head-up display hints at, with the label it shows. */
export interface VisibleShortcut extends Pick<ShortcutRecord, "id" | "key" | "behavior"> {
  displayLabel: string;
}

/** Key names or ids, as a set or a list. */
export type KeyCollection = ReadonlySet<string> | readonly string[];
