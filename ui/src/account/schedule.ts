// Week schedules of the test-drive robots. Every date and time of a slot is
// maker time (UTC+7), whatever the computer's zone, and each slot's date and
// clock times must name exactly the instants of its stamps: the operator
// books by the times shown, so a slot whose texts and stamps disagree would
// book a different time than the one chosen.
import { parseIsoInstant } from "../foundation/isoTime";
import { serverClock } from "../foundation/serverClock";
import { dayMs, tormvaleDayStart, tormvaleTimeParts } from "../foundation/tormvaleTime";
import type { EntityImage } from "../foundation/records";
import { invalidEntityImage, parseEntityImage } from "./entityImage";
import {
  isFreePrice,
  isPriceText,
  malformed,
  requireInstant,
  requireRecord,
  requireText,
} from "./rentalChecks";
import { rentalRequest } from "./rentalRequest";
import type { ScheduleDay, ScheduleSlot } from "./rentalTypes";

const invalidSchedule = "Invalid device schedule.";
const invalidSlotPrice = "Invalid slot price.";
const invalidSlotInterval = "Invalid slot interval.";

const datePattern = /^\d{4}-\d{2}-\d{2}$/;
const timePattern = /^([01]\d|2[0-3]):[0-5]\d$/;
const instantShape = /^\d{4}-\d{2}-\d{2}T.*(?:Z|[+-]\d{2}:\d{2})$/;

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** The maker-time date of an instant, written YYYY-MM-DD. */
export function makerDateKey(ms: number): string {
  const { year, month, date } = tormvaleTimeParts(ms, "tormvale");
  return `${String(year).padStart(4, "0")}-${twoDigits(month + 1)}-${twoDigits(date)}`;
}

/** The instant at which the maker-time Monday of the instant's week begins. */
export function makerWeekStart(ms: number): number {
  const { weekday } = tormvaleTimeParts(ms, "tormvale");
  return tormvaleDayStart(ms) - ((weekday + 6) % 7) * dayMs;
}

/**
 * The service's weeks that seven days from `first` touch, by the date of
 * their Monday, in order: one key when the days lie in one week, two when
 * they cross into the next.
 */
export function scheduleWeekKeys(first: number): string[] {
  const keys: string[] = [];
  for (let i = 0; i < 7; i += 1) {
    const key = makerDateKey(makerWeekStart(first + i * dayMs));
    if (!keys.includes(key)) keys.push(key);
  }
  return keys;
}

function robotPath(robotId: string): string {
  // Ids come from service answers and the page's own lists; encoded, an id
  // can never step into another path.
  return `/device/${encodeURIComponent(robotId)}/schedule`;
}

function isInstantText(value: unknown): value is string {
  return (
    typeof value === "string" &&
    value.trim() !== "" &&
    instantShape.test(value) &&
    parseIsoInstant(value) !== null
  );
}

function isNonBlankText(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

/** The instant a maker-time date and HH:MM name. */
function makerInstant(date: string, time: string): number | null {
  return parseIsoInstant(`${date}T${time}:00+07:00`);
}

interface CheckedSlot {
  record: Record<string, unknown>;
  date: string;
  startTime: string;
  endTime: string;
  start: string;
  end: string;
  startMs: number;
  isAvailable: boolean;
}

/**
 * A free slot with consistent times, or null for a slot the page does not
 * offer (disabled or paid). Throws for a malformed price or interval.
 */
function checkSlot(value: unknown): CheckedSlot | null {
  const record = requireRecord(value);
  if (record.status === "disabled") return null;
  if (!isPriceText(record.priceEuroToken)) throw malformed(invalidSlotPrice);
  if (!isFreePrice(record.priceEuroToken)) return null;

  const { startedAt, expiresAt, date, startTime, endTime, isAvailable } = record;
  if (
    !isInstantText(startedAt) ||
    !isInstantText(expiresAt) ||
    !isNonBlankText(date) ||
    !isNonBlankText(startTime) ||
    !isNonBlankText(endTime) ||
    !datePattern.test(date) ||
    !timePattern.test(startTime) ||
    !timePattern.test(endTime) ||
    typeof isAvailable !== "boolean"
  ) {
    throw malformed(invalidSlotInterval);
  }
  const startMs = parseIsoInstant(startedAt);
  const endMs = parseIsoInstant(expiresAt);
  if (
    startMs === null ||
    endMs === null ||
    startMs >= endMs ||
    makerInstant(date, startTime) !== startMs ||
    makerInstant(date, endTime) !== endMs
  ) {
    throw malformed(invalidSlotInterval);
  }
  return {
    record,
    date,
    startTime,
    endTime,
    start: startedAt,
    end: expiresAt,
    startMs,
    isAvailable,
  };
}

/**
 * Seven maker-time days from `first`, filled from the week answers' `data`
 * in week order. Only free slots are kept; a slot is available when the robot
 * may be leased, the service marks it free and it starts after `now` (server
 * time). Any malformed answer fails the whole schedule.
 */
export function buildWeekSchedule(
  robotId: string,
  first: number,
  answers: readonly Record<string, unknown>[],
  now: number,
): ScheduleDay[] {
  const days = Array.from({ length: 7 }, (_, i) => {
    const begins = first + i * dayMs;
    const day: ScheduleDay = { date: new Date(begins).toISOString(), slots: [] };
    return { key: makerDateKey(begins), day };
  });
  const starts = new Map<ScheduleSlot, number>();

  for (const data of answers) {
    if (
      data.deviceId !== robotId ||
      !Array.isArray(data.slots) ||
      typeof data.allowLeasing !== "boolean"
    ) {
      throw malformed(invalidSchedule);
    }
    requireInstant(data.serverTime);
    const allowLeasing = data.allowLeasing;

    for (const value of data.slots as unknown[]) {
      const checked = checkSlot(value);
      if (checked === null) continue;
      const target = days.find((d) => d.key === checked.date);
      if (target === undefined) continue;
      const slotId = requireText(checked.record.id);
      const id = `${checked.date}:${slotId}`;
      const slots = target.day.slots;
      if (slots.some((slot) => slot.id === id)) continue;
      const renterName = checked.record.renterName;
      const slot: ScheduleSlot = {
        id,
        slotId,
        slotDate: checked.date,
        startTime: checked.startTime,
        endTime: checked.endTime,
        start: checked.start,
        end: checked.end,
        available: allowLeasing && checked.isAvailable && checked.startMs > now,
        renterName: typeof renterName === "string" ? renterName : null,
      };
      slots.push(slot);
      starts.set(slot, checked.startMs);
    }
  }

  return days.map(({ day }) => {
    // Array.prototype.sort is stable: slots that start together keep the answer's order.
    day.slots.sort((a, b) => (starts.get(a) ?? 0) - (starts.get(b) ?? 0));
    return day;
  });
}

/**
 * The seven days from `first` of a robot's schedule. The one or two weeks
 * they touch are asked for at once and checked in week order.
 */
export async function fetchWeekSchedule(
  robotId: string,
  first: number,
  token: string | null,
  signal: AbortSignal | undefined,
): Promise<ScheduleDay[]> {
  const answers = await Promise.all(
    scheduleWeekKeys(first).map((key) =>
      rentalRequest(`${robotPath(robotId)}?week=${encodeURIComponent(key)}`, token, signal),
    ),
  );
  return buildWeekSchedule(robotId, first, answers, serverClock.now());
}

/** The photo of a test-drive robot, or null when it has none. */
export async function fetchDemoPhoto(
  robotId: string,
  token: string | null,
  signal: AbortSignal | undefined,
): Promise<EntityImage | null> {
  const data = await rentalRequest(robotPath(robotId), token, signal);
  if (data.deviceId !== robotId) throw malformed(invalidSchedule);
  // The key must be there: a missing image is a malformed answer, not "no photo".
  if (!Object.hasOwn(data, "image")) throw malformed(invalidEntityImage);
  return parseEntityImage(data.image);
}
