// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { parseIsoInstant } from "./isoTime";
import {
  dayMs,
  formatTormvaleClock,
  localOffsetLabel,
  tormvaleDayStart,
  tormvaleTimeParts,
} from "./tormvaleTime";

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

describe("formatTormvaleClock", () => {
  it.each([
    ["maker midnight", "2026-01-01T17:00:00Z", "00:00:00"],
    ["the last second before it", "2026-01-01T16:59:59.999Z", "23:59:59"],
    ["one second past it", "2026-01-01T17:00:01Z", "00:00:01"],
    ["UTC midnight", "2026-01-01T00:00:00Z", "07:00:00"],
    ["an instant given in maker time", "2026-03-07T00:00:00+07:00", "00:00:00"],
    ["an instant given west of UTC", "2026-01-01T23:30:00-05:00", "11:30:00"],
    ["an instant given at +05:45", "2026-01-01T05:45:00+05:45", "07:00:00"],
    ["an instant before the epoch", "1969-12-31T16:59:59Z", "23:59:59"],
    ["noon", "2026-06-30T05:00:00Z", "12:00:00"],
  ])("shows %s", (_name, text, expected) => {
    const { hours, minutes, seconds } = formatTormvaleClock(at(text));
    expect(`${hours}:${minutes}:${seconds}`).toBe(expected);
  });

  it.each([Number.NaN, Number.POSITIVE_INFINITY])("reads 00 for every part of %s", (ms) => {
    expect(formatTormvaleClock(ms)).toEqual({ hours: "00", minutes: "00", seconds: "00" });
  });

  it("runs 00 to 23 and agrees with a 23-hour-cycle formatter across midnight", () => {
    const formatter = new Intl.DateTimeFormat("en-GB", {
      timeZone: "Asia/Bangkok",
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
      hourCycle: "h23",
    });
    const start = at("2026-01-01T16:00:00Z");
    for (let ms = start; ms < start + 2 * 3_600_000; ms += 59_999) {
      const { hours, minutes, seconds } = formatTormvaleClock(ms);
      expect(Number(hours)).toBeLessThan(24);
      expect(`${hours}:${minutes}:${seconds}`).toBe(formatter.format(ms));
    }
  });
});

describe("tormvaleTimeParts", () => {
  it("reads maker time whatever the computer's zone", () => {
    inZone("America/St_Johns");
    expect(tormvaleTimeParts(at("2026-01-01T17:00:00Z"), "tormvale")).toEqual({
      year: 2026,
      month: 0,
      date: 2,
      weekday: 5,
      hours: 0,
      minutes: 0,
    });
  });

  it.each(["local", "", "TORMVALE"])("reads the computer's zone for clock kind %j", (kind) => {
    inZone("Asia/Kathmandu");
    expect(tormvaleTimeParts(at("2026-01-01T17:00:00Z"), kind)).toEqual({
      year: 2026,
      month: 0,
      date: 1,
      weekday: 4,
      hours: 22,
      minutes: 45,
    });
  });

  it("gives NaN fields for an invalid instant", () => {
    expect(tormvaleTimeParts(Number.NaN, "tormvale").hours).toBeNaN();
  });
});

describe("tormvaleDayStart", () => {
  it.each([
    ["maker midnight itself", "2026-01-01T17:00:00Z", "2026-01-01T17:00:00Z"],
    ["the last instant of that day", "2026-01-02T16:59:59.999Z", "2026-01-01T17:00:00Z"],
    ["the instant before it", "2026-01-01T16:59:59.999Z", "2025-12-31T17:00:00Z"],
    ["UTC midnight", "2026-01-01T00:00:00Z", "2025-12-31T17:00:00Z"],
    ["an instant before the epoch", "1969-12-31T12:00:00Z", "1969-12-30T17:00:00Z"],
  ])("of %s is the maker-time midnight before it", (_name, text, start) => {
    expect(tormvaleDayStart(at(text))).toBe(at(start));
  });

  it("steps in whole days", () => {
    const start = tormvaleDayStart(at("2026-03-07T10:00:00Z"));
    expect(tormvaleDayStart(start + dayMs)).toBe(start + dayMs);
    expect(tormvaleDayStart(start + dayMs - 1)).toBe(start);
  });
});

describe("localOffsetLabel", () => {
  it.each([
    ["Asia/Bangkok", "2026-01-01T00:00:00Z", "UTC+7"],
    ["Asia/Kathmandu", "2026-01-01T00:00:00Z", "UTC+5:45"],
    ["America/St_Johns", "2026-01-01T00:00:00Z", "UTC\u22123:30"],
    ["America/New_York", "2026-01-15T12:00:00Z", "UTC\u22125"],
    ["America/New_York", "2026-07-15T12:00:00Z", "UTC\u22124"],
    ["UTC", "2026-01-01T00:00:00Z", "UTC+0"],
  ])("in %s at %s is %s", (zone, text, label) => {
    inZone(zone);
    expect(localOffsetLabel(at(text))).toBe(label);
  });
});
