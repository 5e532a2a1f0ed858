// Maker time: the maker's civil time, UTC+7 all year. Clock faces, log stamps
// and booking slots are shown in it wherever the computer happens to be.
import type { ClockKind, TormvaleClockText, TormvaleTimeParts } from "./types";

/** Maker time is UTC+7, with no daylight saving. */
export const tormvaleOffsetMs = 7 * 3_600_000;

export const dayMs = 86_400_000;

/** The zone that keeps maker time, for formatters that need a zone name. */
export const tormvaleTimeZone = "Asia/Bangkok";

/** The label of maker time where the interface offers a choice of clocks. */
export const tormvaleTimeLabel = "TORMVALE TIME";

export const latinMonthNames = [
  "IANUARIUS",
  "FEBRUARIUS",
  "MARTIUS",
  "APRILIS",
  "MAIUS",
  "IUNIUS",
  "IULIUS",
  "AUGUSTUS",
  "SEPTEMBER",
  "OCTOBER",
  "NOVEMBER",
  "DECEMBER",
] as const;

/** Added to the maker-time year for the home panel's date. */
export const latinYearOffset = 1122;

/**
 * Calendar fields of the instant in maker time ("tormvale") or in the
 * computer's local time (any other kind). An invalid instant gives NaN fields.
 */
export function tormvaleTimeParts(ms: number, clock: ClockKind): TormvaleTimeParts {
  if (clock === "tormvale") {
    const shifted = new Date(ms + tormvaleOffsetMs);
    return {
      year: shifted.getUTCFullYear(),
      month: shifted.getUTCMonth(),
      date: shifted.getUTCDate(),
      weekday: shifted.getUTCDay(),
      hours: shifted.getUTCHours(),
      minutes: shifted.getUTCMinutes(),
    };
  }
  const local = new Date(ms);
  return {
    year: local.getFullYear(),
    month: local.getMonth(),
    date: local.getDate(),
    weekday: local.getDay(),
    hours: local.getHours(),
    minutes: local.getMinutes(),
  };
}

/** The instant at which the maker-time day holding `ms` began. */
export function tormvaleDayStart(ms: number): number {
  // Maker time has a fixed offset, so its days are whole multiples of dayMs
  // once shifted by it.
  return Math.floor((ms + tormvaleOffsetMs) / dayMs) * dayMs - tormvaleOffsetMs;
}

/** The computer's offset from UTC at `ms`, such as "UTC+7", "UTC+5:45" or "UTC−3:30". */
export function localOffsetLabel(ms: number): string {
  // getTimezoneOffset counts minutes west of UTC; labels count east.
  const east = -new Date(ms).getTimezoneOffset();
  // U+2212, the minus sign, not the hyphen.
  const sign = east >= 0 ? "+" : "\u2212";
  const total = Math.abs(east);
  const hours = Math.floor(total / 60);
  const minutes = total % 60;
  return `UTC${sign}${hours}${minutes === 0 ? "" : `:${String(minutes).padStart(2, "0")}`}`;
}

/** A count or clock field as two digits at least: 3 is "03". */
export function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/**
 * Hours, minutes and seconds of the instant in maker time, two digits each,
 * hours running 00 to 23. Computed from the fixed offset rather than with a
 * locale formatter: some engines print midnight as "24" under a 24-hour
 * setting, and a formatter throws on an invalid instant, where this gives
 * "00" for every part.
 */
export function formatTormvaleClock(ms: number): TormvaleClockText {
  if (!Number.isFinite(ms)) return { hours: "00", minutes: "00", seconds: "00" };
  const secondOfDay = Math.floor(((((ms + tormvaleOffsetMs) % dayMs) + dayMs) % dayMs) / 1000);
  return {
    hours: twoDigits(Math.floor(secondOfDay / 3600)),
    minutes: twoDigits(Math.floor(secondOfDay / 60) % 60),
    seconds: twoDigits(secondOfDay % 60),
  };
}
