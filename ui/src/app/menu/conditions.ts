// The home conditions panel's fixed figures and the geometry of its two
// drawings. Only the clock and the date are live; the readings and the sun's
// course are constants of the panel, not measurements.

import {
  formatTormvaleClock,
  latinMonthNames,
  latinYearOffset,
  tormvaleTimeParts,
} from "../../foundation/tormvaleTime";

export interface ConditionReading {
  key: "temperature" | "humidity" | "wind" | "uv";
  label: string;
  value: number;
  /** Decimals shown, also while the value counts up. */
  decimals: number;
  unit: string;
}

export const conditionReadings: readonly ConditionReading[] = [
  { key: "temperature", label: "AIR TEMPERATURE", value: 31.4, decimals: 1, unit: "°C" },
  { key: "humidity", label: "RELATIVE HUMIDITY", value: 18, decimals: 0, unit: "%" },
  { key: "wind", label: "WIND VECTOR", value: 12, decimals: 0, unit: "KM/H" },
  { key: "uv", label: "UV EXPOSURE", value: 6.2, decimals: 1, unit: "INDEX" },
];

/** Each reading counts up over this long once it starts. */
export const countUpMs = 1100;

/** When reading `index` starts counting, after the panel mounts: once the panel has slid in, one after another. */
export function countUpStartMs(index: number): number {
  return 720 + 90 * index;
}

/**
 * The shown value of reading `index` with target `target`, `elapsedMs` after
 * the panel mounted: 0 until it starts, then an ease-out towards the target.
 */
export function countUpValue(elapsedMs: number, index: number, target: number): number {
  const progress = Math.min(1, Math.max(0, (elapsedMs - countUpStartMs(index)) / countUpMs));
  return target * (1 - (1 - progress) ** 3);
}

/** The time after mount at which every reading has reached its value. */
export const countUpEndMs = countUpStartMs(conditionReadings.length - 1) + countUpMs;

// ---------------------------------------------------------------- sun

export const sunriseText = "06:18";
export const sunsetText = "19:41";
/** Minutes after midnight. */
export const sunriseMinutes = 378;
export const sunsetMinutes = 1181;
export const dayLengthMinutes = sunsetMinutes - sunriseMinutes;
export const activeSolarWindowMinutes = 204;

/** How far along its course the sun stands: the day less the active window that remains. */
export const sunShare = (dayLengthMinutes - activeSolarWindowMinutes) / dayLengthMinutes;

/** A span of minutes as "03H 24M". */
export function solarWindowText(minutes: number): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(minutes / 60))}H ${pad(minutes % 60)}M`;
}

/** The sun path's drawing, in its 360 x 64 view box. */
export const sunPath = {
  width: 360,
  height: 64,
  horizonY: 54,
  startX: 8,
  endX: 352,
  centreX: 180,
  radiusX: 172,
  radiusY: 44,
} as const;

/** A point of the course (the upper half of an ellipse) at `share` of the way from sunrise. */
export function coursePoint(share: number): { x: number; y: number } {
  const angle = Math.PI * share;
  return {
    x: sunPath.centreX - sunPath.radiusX * Math.cos(angle),
    y: sunPath.horizonY - sunPath.radiusY * Math.sin(angle),
  };
}

/** The course from sunrise up to `share`, as an SVG path. */
export function coursePathTo(share: number): string {
  const { x, y } = coursePoint(share);
  // The small arc, drawn clockwise on screen: up from the left end.
  return `M ${sunPath.startX} ${sunPath.horizonY} A ${sunPath.radiusX} ${sunPath.radiusY} 0 0 1 ${x.toFixed(2)} ${y.toFixed(2)}`;
}

/** Where the whole hour `hour` lies on the horizon. */
export function hourTickX(hour: number): number {
  const span = sunPath.endX - sunPath.startX;
  return sunPath.startX + (span * (60 * hour - sunriseMinutes)) / dayLengthMinutes;
}

/** The whole hours between sunrise and sunset, both ends included when they fall on the hour. */
export function daylightHours(): number[] {
  const hours: number[] = [];
  for (let h = Math.ceil(sunriseMinutes / 60); h * 60 <= sunsetMinutes; h += 1) hours.push(h);
  return hours;
}

/** Ticks run down from below the horizon; every third hour's is longer. */
export function hourTickEnd(hour: number): number {
  return hour % 3 === 0 ? 63 : 60;
}

// ---------------------------------------------------------------- clock

export interface ClockTick {
  /** Degrees clockwise from twelve. */
  angle: number;
  inner: number;
  outer: number;
}

/** The 60 ticks of the analog face: long at the quarters, medium at the fives. */
export function clockTicks(): ClockTick[] {
  return Array.from({ length: 60 }, (_, i) => ({
    angle: i * 6,
    inner: i % 15 === 0 ? 38 : i % 5 === 0 ? 40.5 : 43.5,
    outer: 45,
  }));
}

/** The end of a ray from the face's centre (50, 50) at `angle` degrees clockwise from twelve. */
export function clockPoint(angle: number, radius: number): { x: number; y: number } {
  const radians = (angle * Math.PI) / 180;
  return { x: 50 + radius * Math.sin(radians), y: 50 - radius * Math.cos(radians) };
}

/** The maker-time clock of an instant, as numbers and as the two-digit texts shown. */
export function conditionsClock(ms: number) {
  const text = formatTormvaleClock(ms);
  const hours = Number(text.hours);
  const minutes = Number(text.minutes);
  const seconds = Number(text.seconds);
  return {
    text,
    hourAngle: ((hours % 12) + minutes / 60) * 30,
    minuteAngle: (minutes + seconds / 60) * 6,
    secondAngle: seconds * 6,
  };
}

/** The panel's date: day, Latin month and the maker-time year moved by `latinYearOffset`. */
export function conditionsDate(ms: number): string {
  const parts = tormvaleTimeParts(ms, "tormvale");
  return `${String(parts.date).padStart(2, "0")} ${latinMonthNames[parts.month] ?? ""} ${parts.year + latinYearOffset}`;
}
