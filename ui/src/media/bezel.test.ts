// @vitest-environment node
import { describe, expect, it } from "vitest";
import { bezelAspect, bezelSize } from "./bezel";

describe("the video bezel", () => {
  it.each([
    [2, true, 5, 2],
    [null, true, 7, 16 / 9],
    [null, false, 7, 3 / 2],
    [null, false, 5, 4 / 3],
    [null, false, 8, 4 / 3],
  ])("keeps aspect %s (P4 %s, code %s) as %s", (recorded, p4, code, aspect) => {
    expect(bezelAspect(recorded, p4, code)).toBe(aspect);
  });

  it.each([
    // A wide console: the height limits the picture.
    [{ width: 1220, height: 620 }, 4 / 3, { width: 820, height: 620 }],
    // A tall console: the width limits it.
    [{ width: 420, height: 620 }, 4 / 3, { width: 420, height: 320 }],
    [{ width: 20, height: 620 }, 4 / 3, null],
    [{ width: 420, height: 0 }, 4 / 3, null],
  ])("sizes the bezel in %j at %s to %j", (console, aspect, size) => {
    expect(bezelSize(console, { x: 20, y: 20 }, aspect)).toEqual(size);
  });
});
