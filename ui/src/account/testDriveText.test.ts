// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { TormvaleApiError } from "../foundation/apiError";
import type { TestDriveBooking } from "../foundation/records";
import { parseIsoInstant } from "../foundation/isoTime";
import type { ScheduleDay, ScheduleSlot } from "./rentalTypes";
import {
  bookingErrorText,
  bookingPhase,
  clockCaption,
  dateText,
  dayCountText,
  dayKeyName,
  dockTexts,
  firstOpenDayIndex,
  openSlots,
  scheduleFirstDay,
  slotLabel,
  slotLengthText,
  stripFacet,
  timeText,
  weekLabel,
  weekdayText,
} from "./testDriveText";

function at(text: string): number {
  const ms = parseIsoInstant(text);
  if (ms === null) throw new Error(`bad fixture ${text}`);
  return ms;
}

// Node reads the zone from TZ again after every assignment.
const originalZone = process.env.TZ;
function inZone(zone: string): void {
  process.env.TZ = zone;
}
afterEach(() => {
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});

/** A slot of maker date 2031-12-<date> from HH:MM for `minutes`. */
function slot(date: string, start: string, minutes = 30, available = true): ScheduleSlot {
  const startMs = at(`2031-12-${date}T${start}:00+07:00`);
  const endMs = startMs + minutes * 60_000;
  const end = new Date(endMs + 7 * 3_600_000).toISOString().slice(11, 16);
  return {
    id: `2031-12-${date}:${start}`,
    slotId: start,
    slotDate: `2031-12-${date}`,
    startTime: start,
    endTime: end,
    start: `2031-12-${date}T${start}:00+07:00`,
    end: new Date(endMs).toISOString(),
    available,
    renterName: null,
  };
}

function day(date: string, slots: ScheduleSlot[]): ScheduleDay {
  return { date: new Date(at(`2031-12-${date}T00:00:00+07:00`)).toISOString(), slots };
}

const booking = (start: string, end: string): TestDriveBooking => ({
  leaseId: "lease-1",
  slotId: "slot-1",
  start,
  end,
  tessirodId: "TSD-9651",
  tessirodName: "PELKOR",
  image: null,
});

describe("slot texts", () => {
  // 09:30 maker time on Sunday 7 December is 02:30 UTC, and 21:30 the day
  // before in New York.
  const instant = "2031-12-07T09:30:00+07:00";

  it.each([
    ["tormvale", "UTC", "SUN", "07 DEC", "09:30"],
    ["tormvale", "America/New_York", "SUN", "07 DEC", "09:30"],
    ["local", "America/New_York", "SAT", "06 DEC", "21:30"],
    ["local", "Asia/Kathmandu", "SUN", "07 DEC", "08:15"],
  ] as const)("in the %s clock with the computer in %s", (clock, zone, weekday, date, time) => {
    inZone(zone);
    expect([
      weekdayText(instant, clock),
      dateText(instant, clock),
      timeText(instant, clock),
    ]).toEqual([weekday, date, time]);
    expect(weekdayText(at(instant), clock)).toBe(weekday);
  });

  it.each([
    ["tormvale", "UTC", "SUN 07 DEC · 09:30–10:00"],
    ["local", "Europe/Berlin", "SUN 07 DEC · 03:30–04:00"],
  ] as const)("labels a slot in the %s clock (computer in %s)", (clock, zone, label) => {
    inZone(zone);
    expect(slotLabel(slot("07", "09:30"), clock)).toBe(label);
  });

  it("labels a slot across maker midnight with the day it starts on", () => {
    expect(slotLabel(slot("31", "23:30", 60), "tormvale")).toBe("WED 31 DEC · 23:30–00:30");
  });

  it("shows dashes, never NaN, for an instant it cannot read", () => {
    expect([
      weekdayText("soon", "tormvale"),
      dateText("soon", "local"),
      timeText("soon", "local"),
    ]).toEqual(["--", "--", "--:--"]);
  });

  it.each([
    ["tormvale", "America/St_Johns", "TORMVALE TIME"],
    ["local", "America/St_Johns", "YOUR TIME · UTC\u22123:30"],
    ["local", "Asia/Kathmandu", "YOUR TIME · UTC+5:45"],
    ["local", "UTC", "YOUR TIME · UTC+0"],
  ] as const)("captions the %s clock in %s", (clock, zone, caption) => {
    inZone(zone);
    expect(clockCaption(clock, instant)).toBe(caption);
  });
});

describe("schedule days", () => {
  const now = at("2031-12-07T12:00:00+07:00");
  const past = slot("07", "09:00");
  const atNow = slot("07", "12:00");
  const taken = slot("07", "13:00", 30, false);
  const open = slot("07", "14:00");

  it.each([
    ["a day without a schedule", undefined, [], "—"],
    ["a day whose slots all lie before now", day("07", [past, atNow]), [], "—"],
    ["a day with open slots", day("07", [past, taken, open]), [taken, open], "1 OPEN"],
    ["a day whose every open slot is taken", day("07", [past, taken]), [taken], "FULL"],
    [
      "a day with two available slots",
      day("08", [slot("08", "09:00"), slot("08", "09:30")]),
      2,
      "2 OPEN",
    ],
  ])("%s", (_, shown, expectedOpen, count) => {
    const found = openSlots(shown, now);
    if (typeof expectedOpen === "number") expect(found).toHaveLength(expectedOpen);
    else expect(found).toEqual(expectedOpen);
    expect(dayCountText(shown, now)).toBe(count);
  });

  it.each([
    [
      "the first day with an available open slot",
      [day("07", [past, taken]), day("08", [slot("08", "09:00")])],
      1,
    ],
    [
      "the first day when none has one",
      [day("07", [past]), day("08", [slot("08", "09:00", 30, false)])],
      0,
    ],
    ["the first day of an empty week", [], 0],
  ])("shows %s after a load", (_, days, index) => {
    expect(firstOpenDayIndex(days, now)).toBe(index);
  });

  it.each([
    [
      "the first slot of the first day that has slots",
      [day("07", []), day("08", [slot("08", "09:00", 45)])],
      "45-MIN SLOTS",
    ],
    [
      "a length rounded to whole minutes",
      [day("07", [{ ...open, end: new Date(at(open.start) + 29.6 * 60_000).toISOString() }])],
      "30-MIN SLOTS",
    ],
    ["no slot at all", [day("07", []), day("08", [])], "SLOTS"],
  ])("heads the slots by %s", (_, days, text) => {
    expect(slotLengthText(days)).toBe(text);
  });
});

describe("the week", () => {
  it.each([
    ["the last second of a maker day", "2031-12-07T23:59:59+07:00", 0, "2031-12-07T00:00:00+07:00"],
    ["one second later", "2031-12-08T00:00:00+07:00", 0, "2031-12-08T00:00:00+07:00"],
    ["three weeks on", "2031-12-07T10:00:00+07:00", 3, "2031-12-28T00:00:00+07:00"],
  ])("starts on the present maker day at %s (offset %d)", (_, now, offset, first) => {
    expect(scheduleFirstDay(at(now), offset)).toBe(at(first));
  });

  it("labels the week from its first to its last maker day across a year's end", () => {
    inZone("America/Los_Angeles");
    expect(weekLabel(at("2031-12-28T00:00:00+07:00"))).toBe("28 DEC — 03 IAN");
  });

  it.each([
    [0, 0, "TODAY"],
    [0, 1, "MON"],
    [1, 0, "SUN"],
  ])("names day key %d of week offset %d", (offset, index, name) => {
    expect(dayKeyName(at("2031-12-07T00:00:00+07:00"), index, offset)).toBe(name);
  });
});

describe("the booking's phase and the dock's texts", () => {
  const start = "2031-12-07T10:00:00+07:00";
  const end = "2031-12-07T10:30:00+07:00";

  it.each([
    ["no booking", null, "09:00:00", "none", "DEMO STAGE", "FREE TEST DRIVE"],
    [
      "a second before the start",
      booking(start, end),
      "09:59:59",
      "counting",
      "TEST DRIVE · ACCESS IN",
      "00:00:01",
    ],
    [
      "a day and more before it",
      booking(start, end),
      "2031-12-06T08:58:59",
      "counting",
      "TEST DRIVE · ACCESS IN",
      "01D 01:01:01",
    ],
    ["at the start", booking(start, end), "10:00:00", "live", "TEST DRIVE", "ACCESS OPEN"],
    [
      "a second before the end",
      booking(start, end),
      "10:29:59",
      "live",
      "TEST DRIVE",
      "ACCESS OPEN",
    ],
    ["at the end", booking(start, end), "10:30:00", "ended", "DEMO STAGE", "FREE TEST DRIVE"],
  ])("with %s", (_, held, time, phase, kicker, title) => {
    const now = at(time.includes("T") ? `${time}+07:00` : `2031-12-07T${time}+07:00`);
    expect(bookingPhase(held, now)).toBe(phase);
    expect(dockTexts(held, now)).toEqual({ kicker, title });
  });
});

describe("small rules", () => {
  it.each([
    [
      new TormvaleApiError("The slot is unavailable or you already have a reservation.", 409),
      "The slot is unavailable or you already have a reservation.",
    ],
    [new TypeError("Failed to fetch"), "Booking failed. Try again."],
    ["a plain text", "Booking failed. Try again."],
  ])("reads a booking failure %#", (error, text) => {
    expect(bookingErrorText(error)).toBe(text);
  });

  it.each([
    [54, 12],
    [81, 15],
    [200, 20],
    [0, 12],
  ])("cuts the strip of height %d with a facet of %d", (height, facet) => {
    expect(stripFacet(height)).toBe(facet);
  });
});
