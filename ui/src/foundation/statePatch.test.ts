// @vitest-environment node
import { describe, expect, it } from "vitest";
import { patchChanges } from "./statePatch";

const state = {
  level: 3,
  name: "a",
  missing: null as number | null,
  list: ["x", "y"],
  box: { v: 1 },
};

describe("patchChanges", () => {
  it.each([
    ["an empty patch", {}, false],
    ["the same values", { level: 3, name: "a", missing: null }, false],
    ["a list of the same items", { list: ["x", "y"] }, false],
    ["one value of several changed", { level: 3, name: "b" }, true],
    ["null to a number", { missing: 0 }, true],
    ["a list in another order", { list: ["y", "x"] }, true],
    ["a longer list", { list: ["x", "y", "z"] }, true],
    ["another object of the same content", { box: { v: 1 } }, true],
  ])("finds %s %s", (_, patch, changes) => {
    expect(patchChanges(state, patch)).toBe(changes);
  });
});
