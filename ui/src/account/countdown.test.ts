// @vitest-environment node
import { describe, expect, it } from "vitest";
import { formatCountdown } from "./countdown";

describe("formatCountdown", () => {
  it.each([
    [0, "00:00:00"],
    [999, "00:00:00"],
    [59_999, "00:00:59"],
    [3_600_000, "01:00:00"],
    [86_399_999, "23:59:59"],
    [86_400_000, "01D 00:00:00"],
    [90_061_000, "01D 01:01:01"],
    [100 * 86_400_000, "100D 00:00:00"],
    [-1, "00:00:00"],
    [-90_061_000, "00:00:00"],
  ])("%d ms reads %s", (ms, text) => {
    expect(formatCountdown(ms)).toBe(text);
  });

  it.each([Number.NaN, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY])(
    "a time that is no finite number (%d) reads 00:00:00, never NaN",
    (ms) => {
      expect(formatCountdown(ms)).toBe("00:00:00");
    },
  );
});
