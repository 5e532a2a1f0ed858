import { describe, expect, it } from "vitest";
import {
  clockPoint,
  clockTicks,
  conditionReadings,
  conditionsClock,
  conditionsDate,
  countUpEndMs,
  countUpValue,
  coursePathTo,
  coursePoint,
  daylightHours,
  hourTickEnd,
  hourTickX,
  solarWindowText,
  sunShare,
} from "./conditions";

describe("conditionsDate", () => {
  it.each([
    // Maker time (UTC+7) is already on the next day.
    ["2026-03-06T17:30:00Z", "07 MARTIUS 3148"],
    ["2026-03-06T16:59:59Z", "06 MARTIUS 3148"],
    // The year turns at maker midnight, not at UTC midnight.
    ["2025-12-31T17:00:00Z", "01 IANUARIUS 3148"],
    ["2025-12-31T16:59:59Z", "31 DECEMBER 3147"],
  ])("%s reads %s", (instant, text) => {
    expect(conditionsDate(Date.parse(instant))).toBe(text);
  });
});

describe("conditionsClock", () => {
  it.each([
    // Maker 15:30:30: the hour hand halfway past three, the minute hand half a minute on.
    ["2026-03-06T08:30:30Z", ["15", "30", "30"], 105, 183, 180],
    ["2026-03-06T17:00:00Z", ["00", "00", "00"], 0, 0, 0],
    ["2026-03-06T16:59:59Z", ["23", "59", "59"], 359.5, 359.9, 354],
  ])("%s shows %j with hands at %d, %d and %d degrees", (instant, text, hour, minute, second) => {
    const clock = conditionsClock(Date.parse(instant));
    expect([clock.text.hours, clock.text.minutes, clock.text.seconds]).toEqual(text);
    expect(clock.hourAngle).toBeCloseTo(hour, 6);
    expect(clock.minuteAngle).toBeCloseTo(minute, 6);
    expect(clock.secondAngle).toBe(second);
  });
});

describe("clockTicks", () => {
  it("has 60 ticks ending at radius 45: long at the quarters, medium at the fives", () => {
    const ticks = clockTicks();
    expect(ticks).toHaveLength(60);
    expect(ticks.every((t) => t.outer === 45)).toBe(true);
    expect(ticks.filter((t) => t.inner === 38).map((t) => t.angle)).toEqual([0, 90, 180, 270]);
    expect(ticks.filter((t) => t.inner === 40.5)).toHaveLength(8);
    expect(ticks.filter((t) => t.inner === 43.5)).toHaveLength(48);
    expect(ticks[1]?.angle).toBe(6);
  });

  it.each([
    [0, 45, 50, 5],
    [90, 45, 95, 50],
    [180, 38, 50, 88],
  ])("a ray at %d degrees and radius %d ends at (%d, %d)", (angle, radius, x, y) => {
    const point = clockPoint(angle, radius);
    expect(point.x).toBeCloseTo(x, 6);
    expect(point.y).toBeCloseTo(y, 6);
  });
});

describe("sun path", () => {
  it("puts the sun at the share of the day already spent, the active window still ahead", () => {
    expect(sunShare).toBeCloseTo(599 / 803, 12);
    const sun = coursePoint(sunShare);
    expect(sun.x).toBeCloseTo(180 - 172 * Math.cos(Math.PI * sunShare), 9);
    expect(sun.y).toBeCloseTo(54 - 44 * Math.sin(Math.PI * sunShare), 9);
    expect(coursePathTo(sunShare)).toBe(
      `M 8 54 A 172 44 0 0 1 ${sun.x.toFixed(2)} ${sun.y.toFixed(2)}`,
    );
  });

  it.each([
    [0, 8, 54],
    [0.5, 180, 10],
    [1, 352, 54],
  ])("the course at share %d passes (%d, %d)", (share, x, y) => {
    const point = coursePoint(share);
    expect(point.x).toBeCloseTo(x, 9);
    expect(point.y).toBeCloseTo(y, 9);
  });

  it("places ticks at the whole hours from 7 to 19, none at 6 or 20", () => {
    expect(daylightHours()).toEqual([7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19]);
    expect(hourTickX(19)).toBeCloseTo(8 + (344 * 762) / 803, 9);
    expect(hourTickX(19)).toBeCloseTo(334.4, 1);
    expect(hourTickX(7)).toBeCloseTo(8 + (344 * 42) / 803, 9);
  });

  it.each([
    [9, 63],
    [12, 63],
    [10, 60],
    [19, 60],
  ])("the tick of %d:00 runs down to y %d", (hour, end) => {
    expect(hourTickEnd(hour)).toBe(end);
  });

  it.each([
    [204, "03H 24M"],
    [59, "00H 59M"],
    [600, "10H 00M"],
  ])("%d minutes read %s", (minutes, text) => {
    expect(solarWindowText(minutes)).toBe(text);
  });
});

describe("countUpValue", () => {
  it.each([
    // index, elapsed ms, share of the target
    [0, 0, 0],
    [0, 720, 0],
    [0, 720 + 550, 0.875],
    [0, 720 + 1100, 1],
    [0, 10_000, 1],
    [3, 720 + 270 - 1, 0],
    [3, 720 + 270 + 1100, 1],
    [1, 720 + 90 + 275, 1 - 0.75 ** 3],
  ])("reading %d at %d ms shows %d of its value", (index, elapsed, share) => {
    expect(countUpValue(elapsed, index, 31.4)).toBeCloseTo(31.4 * share, 9);
  });

  it("has every reading at its value when the last one ends", () => {
    expect(conditionReadings.map((r, i) => countUpValue(countUpEndMs, i, r.value))).toEqual([
      31.4, 18, 12, 6.2,
    ]);
  });
});
