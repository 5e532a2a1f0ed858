// What the test-drive dock and dialog show, as text, and the rules they show
// it by. Dates and times are in maker time or in the computer's own zone, as
// the operator chooses for the slots; the week and its days are always in
// maker time, since that is how the rental desk lays out its schedule.

import { TormvaleApiError } from "../foundation/apiError";
import type { TestDriveBooking } from "../foundation/records";
import { parseIsoInstant } from "../foundation/isoTime";
import {
  dayMs,
  latinMonthNames,
  localOffsetLabel,
  tormvaleDayStart,
  tormvaleTimeLabel,
  tormvaleTimeParts,
} from "../foundation/tormvaleTime";
import { formatCountdown } from "./countdown";
import type { ScheduleDay, ScheduleSlot } from "./rentalTypes";

/** The clock the dialog shows slot times in: maker time or the computer's zone. */
export type ScheduleClock = "tormvale" | "local";

/** Where a booking stands at a moment. */
export type BookingPhase = "none" | "counting" | "live" | "ended";

/** How many weeks after the current one the schedule can be browsed to. */
export const lastWeekOffset = 3;

export const weekdayAbbreviations = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"] as const;

/** The message of a failed booking that carries none of the service's own. */
export const bookingFailedText = "Booking failed. Try again.";

/** An instant given as milliseconds or as a service's instant text. */
export type Instant = number | string;

function instantMs(instant: Instant): number {
  return typeof instant === "number" ? instant : (parseIsoInstant(instant) ?? Number.NaN);
}

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

// A slot or booking whose instant cannot be read shows dashes rather than
// "NaN"; the rental checks make that a case that should never be met.
const noText = "--";

export function weekdayText(instant: Instant, clock: ScheduleClock): string {
  const { weekday } = tormvaleTimeParts(instantMs(instant), clock);
  return weekdayAbbreviations[weekday] ?? noText;
}

/** Day of the month and the month's first three letters, such as "07 DEC". */
export function dateText(instant: Instant, clock: ScheduleClock): string {
  const { date, month } = tormvaleTimeParts(instantMs(instant), clock);
  const name = latinMonthNames[month];
  if (name === undefined || !Number.isFinite(date)) return noText;
  return `${twoDigits(date)} ${name.slice(0, 3)}`;
}

/** Hours and minutes, such as "09:30". */
export function timeText(instant: Instant, clock: ScheduleClock): string {
  const { hours, minutes } = tormvaleTimeParts(instantMs(instant), clock);
  if (!Number.isFinite(hours) || !Number.isFinite(minutes)) return `${noText}:${noText}`;
  return `${twoDigits(hours)}:${twoDigits(minutes)}`;
}

/** A slot as one line, such as "TUE 07 DEC · 09:30–10:00". */
export function slotLabel(
  slot: Pick<ScheduleSlot | TestDriveBooking, "start" | "end">,
  clock: ScheduleClock,
): string {
  const { start, end } = slot;
  return `${weekdayText(start, clock)} ${dateText(start, clock)} · ${timeText(start, clock)}–${timeText(end, clock)}`;
}

/** Which clock the times beside it are in; a local clock names its offset at that instant. */
export function clockCaption(clock: ScheduleClock, instant: Instant): string {
  return clock === "tormvale"
    ? tormvaleTimeLabel
    : `YOUR TIME · ${localOffsetLabel(instantMs(instant))}`;
}

/** The day's slots that start after `time`; none without a day. */
export function openSlots(day: ScheduleDay | undefined, time: number): ScheduleSlot[] {
  if (day === undefined) return [];
  return day.slots.filter((slot) => instantMs(slot.start) > time);
}

/** The count on a day key: "—" with nothing open, "<n> OPEN", or "FULL" when all are taken. */
export function dayCountText(day: ScheduleDay | undefined, time: number): string {
  const open = openSlots(day, time);
  if (open.length === 0) return "—";
  const available = open.filter((slot) => slot.available).length;
  return available > 0 ? `${available} OPEN` : "FULL";
}

/** The first day shown for a week offset: the present maker-time day, moved on by whole weeks. */
export function scheduleFirstDay(now: number, weekOffset: number): number {
  return tormvaleDayStart(now) + weekOffset * 7 * dayMs;
}

/** The week's label, from its first day to its last, in maker time, such as "07 DEC — 13 DEC". */
export function weekLabel(first: number): string {
  return `${dateText(first, "tormvale")} — ${dateText(first + 6 * dayMs, "tormvale")}`;
}

/** The name on a day key: "TODAY" for the first day of the current week, else its weekday. */
export function dayKeyName(first: number, index: number, weekOffset: number): string {
  return weekOffset === 0 && index === 0 ? "TODAY" : weekdayText(first + index * dayMs, "tormvale");
}

/** The day shown after a load: the first with an available open slot, else the first. */
export function firstOpenDayIndex(days: readonly ScheduleDay[], time: number): number {
  const index = days.findIndex((day) => openSlots(day, time).some((slot) => slot.available));
  return index < 0 ? 0 : index;
}

/** "<m>-MIN SLOTS" by the length of the week's first slot, or "SLOTS" without one. */
export function slotLengthText(days: readonly ScheduleDay[]): string {
  const slot = days.find((day) => day.slots.length > 0)?.slots[0];
  if (slot === undefined) return "SLOTS";
  const minutes = Math.round((instantMs(slot.end) - instantMs(slot.start)) / 60_000);
  return Number.isFinite(minutes) ? `${minutes}-MIN SLOTS` : "SLOTS";
}

/** Where a booking stands at `now`: live from its start until its end, counting before. */
export function bookingPhase(booking: TestDriveBooking | null, now: number): BookingPhase {
  if (booking === null) return "none";
  if (now >= instantMs(booking.end)) return "ended";
  return now >= instantMs(booking.start) ? "live" : "counting";
}

/** The time left until a booking starts, in milliseconds. */
export function untilStart(booking: TestDriveBooking, now: number): number {
  return instantMs(booking.start) - now;
}

/** True when a slot can still be booked at `now`: its start lies ahead. */
export function startsAfter(slot: ScheduleSlot, now: number): boolean {
  return instantMs(slot.start) > now;
}

/** The text of a failed booking: the service's message, else a plain retry hint. */
export function bookingErrorText(error: unknown): string {
  return error instanceof TormvaleApiError ? error.message : bookingFailedText;
}

/** The cut corner of the dock's strip for its height: 18 % of it, kept within 12 to 20 px. */
export function stripFacet(height: number): number {
  return Math.round(Math.min(20, Math.max(12, height * 0.18)));
}

/** The dock's two lines for a booking at `now`; an ended booking reads as none, being cleared. */
export function dockTexts(
  booking: TestDriveBooking | null,
  now: number,
): { kicker: string; title: string } {
  const phase = bookingPhase(booking, now);
  if (booking !== null && phase === "counting") {
    return {
      kicker: "TEST DRIVE · ACCESS IN",
      title: formatCountdown(untilStart(booking, now)),
    };
  }
  if (phase === "live") return { kicker: "TEST DRIVE", title: "ACCESS OPEN" };
  return { kicker: "DEMO STAGE", title: "FREE TEST DRIVE" };
}
