// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clampLevel } from "./level";

describe("clampLevel", () => {
  it.each([
    [50, 50],
    [49.5, 50],
    [49.4, 49],
    [-0.5, 0],
    [-3, 0],
    [100.4, 100],
    [100.5, 100],
    [250, 100],
    [0, 0],
  ])("%d gives %d", (value, level) => {
    expect(clampLevel(value)).toBe(level);
  });
});
