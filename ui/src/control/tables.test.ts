// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  LightTable,
  P4ProfileByResolution,
  ResolutionOptions,
  jpegQualityFor,
  lightControlId,
  lightEntry,
  lightOffControlId,
  resolutionForP4Profile,
} from "./tables";

describe("jpegQualityFor", () => {
  it.each([
    [1, 40],
    [6, 24],
    [8, 18],
    [10, 12],
    [7.5, 18],
    [7.4, 21],
    [0, 40],
    [-4, 40],
    [11, 12],
    [Number.POSITIVE_INFINITY, 12],
    [Number.NaN, 18],
  ])("gives level %s the quality %s", (level, quality) => {
    expect(jpegQualityFor(level)).toBe(quality);
  });
});

describe("P4 profiles by resolution", () => {
  it.each(ResolutionOptions.map((option) => [option.value, P4ProfileByResolution[option.value]]))(
    "maps resolution %s to %s and back",
    (value, profile) => {
      expect(resolutionForP4Profile(profile)).toBe(value);
    },
  );

  it.each(["480p", "", null, 5])("maps %j to no resolution", (profile) => {
    expect(resolutionForP4Profile(profile)).toBeNull();
  });
});

describe("light control ids", () => {
  it("names each light's settings and its off control from its base", () => {
    expect(LightTable.map((light) => light.settings.map((s) => lightControlId(light, s)))).toEqual([
      ["headlight_1.100", "headlight_1.75", "headlight_1.50", "headlight_1.25"],
      ["headlight_2.100", "headlight_2.75", "headlight_2.50", "headlight_2.25"],
      ["auxlight_1.1", "auxlight_1.2", "auxlight_1.3", "auxlight_1.4"],
      ["auxlight_2.1", "auxlight_2.2", "auxlight_2.3", "auxlight_2.4"],
    ]);
    expect(lightOffControlId(lightEntry("auxlight2"))).toBe("auxlight_2.off");
  });
});
