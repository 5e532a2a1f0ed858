// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  panelDriftOffset,
  plateBandOffset,
  signalRollNextStep,
  signalRollOffset,
} from "./idleMotion";

const opened = 1_000_000;

describe("signalRollOffset", () => {
  it.each([
    ["before the first roll", 599, -20],
    ["at the first roll", 600, -20],
    ["one second in", 1600, -20 + 122 / 8],
    ["the last place of the cycle", 600 + 7_999, -20 + (122 * 7) / 8],
    ["the next cycle", 600 + 8_000, -20],
    ["a later cycle, three seconds in", 600 + 80_000 + 3_400, -20 + (122 * 3) / 8],
  ])("%s", (_, after, vh) => {
    expect(signalRollOffset(opened + after, opened)).toBeCloseTo(vh, 9);
  });

  it("stands above the screen for a time that is no number", () => {
    expect(signalRollOffset(Number.NaN, opened)).toBe(-20);
  });
});

describe("signalRollNextStep", () => {
  it.each([
    ["at the opening", 0, 600],
    ["before the first roll", 599, 600],
    ["at the first roll", 600, 1600],
    ["within a second", 1_234, 1600],
    ["at a whole second of the cycle", 1_600, 2600],
    ["at the turn of a cycle", 8_599, 8600],
    ["for a time that is no number", Number.NaN, 600],
  ])("%s", (_, elapsed, next) => {
    expect(signalRollNextStep(elapsed)).toBe(next);
  });

  it("lands on the moments at which the band's place changes", () => {
    for (let elapsed = 0; elapsed < 20_000; elapsed += 137) {
      const next = signalRollNextStep(elapsed);
      expect(signalRollOffset(opened + next - 1, opened)).toBe(
        signalRollOffset(opened + elapsed, opened),
      );
      if (next > 600) {
        expect(signalRollOffset(opened + next, opened)).not.toBe(
          signalRollOffset(opened + next - 1, opened),
        );
      }
    }
  });
});

describe("plateBandOffset", () => {
  it.each([
    ["before the first roll", 1249, -110],
    ["at the first roll", 1250, -110],
    ["one second in", 2250, -110 + 670 / 3.3],
    ["three seconds in", 4250, -110 + (670 * 3) / 3.3],
    ["still rolling in the cycle's fourth second", 1250 + 3_999, -110 + (670 * 3) / 3.3],
    ["waiting below the plate", 1250 + 4_000, 560],
    ["at the end of the cycle", 1250 + 10_999, 560],
    ["the next cycle", 1250 + 11_000, -110],
  ])("%s", (_, after, percent) => {
    expect(plateBandOffset(opened + after, opened)).toBeCloseTo(percent, 9);
  });
});

describe("panelDriftOffset", () => {
  const quarter = 13_000 / 4;
  it.each([
    ["before the first cycle", 6_499, 0, 0],
    ["at the start of the first cycle", 6_500, 0, 0],
    ["just before the step out", 6_500 + quarter - 1, 0, 0],
    ["out a quarter of the way through", 6_500 + quarter, -3, 1],
    ["still out at mid-cycle", 6_500 + 6_500, -3, 1],
    ["just before the step home", 6_500 + 3 * quarter - 1, -3, 1],
    ["home at three quarters", 6_500 + 3 * quarter + 1, 0, 0],
    ["home at the next cycle", 6_500 + 13_000, 0, 0],
  ])("%s", (_, after, x, y) => {
    const offset = panelDriftOffset(opened + after, opened);
    expect(offset.x).toBeCloseTo(x, 9);
    expect(offset.y).toBeCloseTo(y, 9);
  });
});
