// The readings and tones of the head-up instruments, from the robot's
// telemetry. Pure, so that every threshold is tested without drawing.

import { rssiBars } from "../../link";
import type { KeyCollection, TelemetryReadings, Tone, VisibleShortcut } from "./types";

/** What an instrument prints: the value or "--", beside its unit. */
export interface Reading {
  text: string;
  tone: Tone;
}

const noValue = "--";

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

// LINK

export const linkBarCount = 5;

/** Lit signal bars: none while the robot's network is down or its strength unknown. */
export function linkBars(readings: Pick<TelemetryReadings, "networkConnected" | "networkRssiDbm">) {
  const { networkConnected, networkRssiDbm } = readings;
  return networkConnected !== false && networkRssiDbm !== null ? rssiBars(networkRssiDbm) : 0;
}

export function linkTone(bars: number): Tone {
  if (bars >= 4) return "ok";
  if (bars >= 2) return "warn";
  return "crit";
}

/** Bar i (0 to 4): its left edge and height, bottom-aligned in a box 46 high. */
export function linkBarGeometry(index: number): { x: number; height: number } {
  return { x: index * 15, height: 10 + 9 * index };
}

export function fpsReading(fps: number | null): Reading {
  if (fps === null || !Number.isFinite(fps)) return { text: noValue, tone: "idle" };
  const rounded = Math.round(fps);
  const tone: Tone = rounded >= 20 ? "ok" : rounded >= 16 ? "warn" : "crit";
  return { text: String(rounded), tone };
}

export function dbmText(readings: Pick<TelemetryReadings, "networkConnected" | "networkRssiDbm">) {
  const { networkConnected, networkRssiDbm } = readings;
  return networkConnected !== false && networkRssiDbm !== null
    ? String(Math.round(networkRssiDbm))
    : noValue;
}

// THERMAL

export const thermalMaxC = 60;

/** The ring's arc: 300° of a circle of radius 37, starting at 120° clockwise. */
export const thermalRing = { radius: 37, startDeg: 120, sweepDeg: 300 } as const;

export function thermalFill(
  readings: Pick<TelemetryReadings, "temperature" | "displayTemperature">,
) {
  if (readings.temperature === null) return 0;
  return clamp(readings.displayTemperature, 0, thermalMaxC) / thermalMaxC;
}

export function thermalReading(
  readings: Pick<TelemetryReadings, "temperature" | "displayTemperature">,
): Reading {
  if (readings.temperature === null) return { text: noValue, tone: "idle" };
  const shown = clamp(readings.displayTemperature, 0, thermalMaxC);
  const tone: Tone = shown < 40 ? "ok" : shown < 50 ? "warn" : "crit";
  return { text: readings.displayTemperature.toFixed(1), tone };
}

/**
 * The stroke dash pattern that draws `fill` (0 to 1) of the ring's arc on a
 * full circle rotated to the arc's start: the drawn length, then the rest.
 */
export function ringDash(fill: number): string {
  const circumference = 2 * Math.PI * thermalRing.radius;
  const length = (circumference * thermalRing.sweepDeg * clamp(fill, 0, 1)) / 360;
  return `${length.toFixed(2)} ${circumference.toFixed(2)}`;
}

/** The tick marks every 10 °C, as angles in degrees. */
export function thermalTickAngles(): number[] {
  const ticks: number[] = [];
  for (let c = 0; c <= thermalMaxC; c += 10) {
    ticks.push(thermalRing.startDeg + (thermalRing.sweepDeg * c) / thermalMaxC);
  }
  return ticks;
}

// POWER

/** Full scale of the current bar, in amperes. */
export const currentFullScaleA = 2;

/** The current bar's warning and critical zones, as shares of the full scale. */
export const currentZones = { warn: 0.45, crit: 0.8 } as const;

export const currentTicks = [0, 0.25, 0.5, 0.75, 1] as const;

export const batteryCellCount = 10;

/** The share of the current bar to fill, or null without a reading. */
export function currentFill(currentA: number | null): number | null {
  return currentA === null ? null : clamp(currentA / currentFullScaleA, 0, 1);
}

export function currentReading(currentA: number | null): Reading {
  if (currentA === null) return { text: noValue, tone: "idle" };
  const tone: Tone =
    currentA < currentZones.warn * currentFullScaleA
      ? "ok"
      : currentA < currentZones.crit * currentFullScaleA
        ? "warn"
        : "crit";
  return { text: currentA.toFixed(2), tone };
}

export function voltageText(voltageV: number | null): string {
  return voltageV === null ? noValue : voltageV.toFixed(2);
}

export function batteryLit(segments: number | null): number {
  return segments === null ? 0 : clamp(Math.round(segments), 0, batteryCellCount);
}

export function batteryTone(segments: number | null, charging: boolean | null): Tone {
  if (charging === true) return "ok";
  if (segments === null) return "idle";
  const lit = batteryLit(segments);
  return lit >= 6 ? "ok" : lit >= 3 ? "warn" : "crit";
}

/** POWER alerts when its current or its battery is critical. */
export function powerAlerts(
  readings: Pick<TelemetryReadings, "currentA" | "batterySegments" | "charging">,
) {
  return (
    currentReading(readings.currentA).tone === "crit" ||
    batteryTone(readings.batterySegments, readings.charging) === "crit"
  );
}

// SHORTCUT HINTS

function includes(collection: KeyCollection, value: string): boolean {
  return Array.isArray(collection)
    ? collection.includes(value)
    : (collection as ReadonlySet<string>).has(value);
}

export interface ShortcutHint {
  id: string;
  key: string;
  title: string;
  /** What a screen reader says when the hint has focus. */
  label: string;
  pressed: boolean;
  latched: boolean;
}

/** One hint per visible shortcut, in setup order. */
export function shortcutHints(
  shortcuts: readonly VisibleShortcut[],
  pressedKeys: KeyCollection,
  activeIds: KeyCollection,
): ShortcutHint[] {
  return shortcuts.map((shortcut) => {
    const isToggle = shortcut.behavior === "toggle";
    const latched = isToggle && includes(activeIds, shortcut.id);
    const state = isToggle ? (latched ? ", on" : ", off") : "";
    return {
      id: shortcut.id,
      key: shortcut.key,
      title: shortcut.displayLabel,
      label: `${shortcut.key}: ${shortcut.displayLabel}${state}`,
      pressed: includes(pressedKeys, shortcut.key),
      latched,
    };
  });
}
