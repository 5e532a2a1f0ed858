// @vitest-environment node
// The stand-by gate of the update panel reads the control settings of every
// robot, and may do so where there is no window; the settings then fall back
// to their defaults instead of throwing.
import { describe, expect, it } from "vitest";
import {
  defaultControlSettings,
  isFeedPausedStored,
  loadControlSettings,
  saveControlSettings,
} from "./controlSettings";

describe("control settings without a window", () => {
  it("loads the defaults, saves nothing and reports no stand-by", () => {
    expect(typeof window).toBe("undefined");
    expect(loadControlSettings("TSD-9651")).toEqual(defaultControlSettings());
    expect(() => saveControlSettings("TSD-9651", defaultControlSettings())).not.toThrow();
    expect(isFeedPausedStored("TSD-9651")).toBe(false);
  });
});
