// @vitest-environment node
import { describe, expect, it } from "vitest";
import { svgSafeId } from "./svgSafeId";

describe("svgSafeId", () => {
  it.each([
    [":r1:", "r1"],
    ["«r2»", "r2"],
    ["_R_abc-1_", "_R_abc-1_"],
    ["a b#c(d)", "abcd"],
  ])("%s becomes %s", (id, safe) => {
    expect(svgSafeId(id)).toBe(safe);
  });
});
