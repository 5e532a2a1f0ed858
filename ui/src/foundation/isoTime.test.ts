// @vitest-environment node
import { describe, expect, it } from "vitest";
import { parseIsoInstant } from "./isoTime";

describe("parseIsoInstant", () => {
  it.each([
    ["2026-01-01T00:00:00Z", Date.UTC(2026, 0, 1)],
    ["2026-01-01T00:00:00.040Z", Date.UTC(2026, 0, 1, 0, 0, 0, 40)],
    ["2026-01-01T00:00:00.4Z", Date.UTC(2026, 0, 1, 0, 0, 0, 400)],
    ["2026-01-01T07:00:00+07:00", Date.UTC(2026, 0, 1)],
    ["2025-12-31T19:00:00-05:00", Date.UTC(2026, 0, 1)],
    ["2026-01-01T05:45:00+05:45", Date.UTC(2026, 0, 1)],
    ["2026-01-01T00:00:00-00:00", Date.UTC(2026, 0, 1)],
    ["2026-01-01t00:00:00z", Date.UTC(2026, 0, 1)],
    ["2024-02-29T12:00:00Z", Date.UTC(2024, 1, 29, 12)],
    ["2000-02-29T00:00:00Z", Date.UTC(2000, 1, 29)],
    ["2026-12-31T23:59:59.999Z", Date.UTC(2026, 11, 31, 23, 59, 59, 999)],
    ["1969-12-31T23:59:59Z", -1000],
    ["1970-01-01T00:00:00Z", 0],
    // ISO 8601 lets the seconds go.
    ["2026-12-13T10:00+07:00", Date.UTC(2026, 11, 13, 3)],
    ["2026-12-13T10:00Z", Date.UTC(2026, 11, 13, 10)],
    // Two-digit years are not moved into the 1900s.
    ["0050-03-01T00:00:00Z", new Date(0).setUTCFullYear(50, 2, 1)],
  ])("reads %s", (text, expected) => {
    expect(parseIsoInstant(text)).toBe(expected);
  });

  it("keeps digits beyond milliseconds as a fraction of one", () => {
    expect(parseIsoInstant("2026-01-01T00:00:00.0405Z")).toBeCloseTo(
      Date.UTC(2026, 0, 1) + 40.5,
      6,
    );
  });

  it.each([
    ["no zone", "2026-01-01T00:00:00"],
    ["no zone with a fraction", "2026-01-01T00:00:00.000"],
    ["a date only", "2026-01-01"],
    ["30 February", "2026-02-30T00:00:00Z"],
    ["29 February of a common year", "2026-02-29T00:00:00Z"],
    ["29 February of 1900", "1900-02-29T00:00:00Z"],
    ["31 April", "2026-04-31T00:00:00Z"],
    ["month 13", "2026-13-01T00:00:00Z"],
    ["month 0", "2026-00-01T00:00:00Z"],
    ["day 0", "2026-01-00T00:00:00Z"],
    ["hour 24:00", "2026-01-01T24:00:00Z"],
    ["hour 24:01", "2026-01-01T24:01:00Z"],
    ["minute 60", "2026-01-01T12:60:00Z"],
    ["a leap second", "2026-12-31T23:59:60Z"],
    ["an offset hour of 24", "2026-01-01T00:00:00+24:00"],
    ["an offset minute of 60", "2026-01-01T00:00:00+05:60"],
    ["an offset without a colon", "2026-01-01T00:00:00+0700"],
    ["an hour-only offset", "2026-01-01T00:00:00+07"],
    ["a space for the T", "2026-01-01 00:00:00Z"],
    ["no seconds and no zone", "2026-12-13T10:00"],
    ["a fraction without seconds", "2026-12-13T10:00.5Z"],
    ["an hour only", "2026-12-13T10Z"],
    ["an empty fraction", "2026-01-01T00:00:00.Z"],
    ["a comma fraction", "2026-01-01T00:00:00,5Z"],
    ["surrounding space", " 2026-01-01T00:00:00Z"],
    ["trailing text", "2026-01-01T00:00:00Zjunk"],
    ["a five-digit year", "+02026-01-01T00:00:00Z"],
    ["non-ASCII digits", "２０２６-01-01T00:00:00Z"],
    ["an HTTP date", "Thu, 01 Jan 2026 00:00:00 GMT"],
    ["the empty text", ""],
  ])("refuses %s", (_name, text) => {
    expect(parseIsoInstant(text)).toBeNull();
  });

  it.each([
    ["a number", 1_767_225_600_000],
    ["null", null],
    ["undefined", undefined],
    ["a Date", new Date(0)],
  ])("refuses %s", (_name, value) => {
    expect(parseIsoInstant(value)).toBeNull();
  });
});
