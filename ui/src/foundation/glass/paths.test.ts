// @vitest-environment node
import { describe, expect, it } from "vitest";
import { bevelledPlatePath, roundedPolygonPath, titledPanelPath } from "./paths";
import type { Corner } from "./types";

/** The numbers of a path text, in order. */
const numbers = (path: string) => (path.match(/-?\d+\.\d\d/g) ?? []).map(Number);

/** The corner points (the quadratic control points) of a path built by roundedPolygonPath. */
const controls = (path: string) =>
  [...path.matchAll(/Q(-?\d+\.\d\d) (-?\d+\.\d\d)/g)].map((m) => [Number(m[1]), Number(m[2])]);

describe("roundedPolygonPath", () => {
  it("writes each corner as a line to its start, a curve through it, and closes", () => {
    const square: Corner[] = [
      [0, 0, 2],
      [10, 0, 2],
      [10, 10, 2],
      [0, 10, 2],
    ];
    expect(roundedPolygonPath(square)).toBe(
      "M0.00 2.00Q0.00 0.00 2.00 0.00" +
        "L8.00 0.00Q10.00 0.00 10.00 2.00" +
        "L10.00 8.00Q10.00 10.00 8.00 10.00" +
        "L2.00 10.00Q0.00 10.00 0.00 8.00Z",
    );
  });

  it("cuts a radius larger than half a side to half that side", () => {
    const path = roundedPolygonPath([
      [0, 0, 50],
      [20, 0, 50],
      [20, 10, 50],
      [0, 10, 50],
    ]);
    expect(path.startsWith("M0.00 5.00Q0.00 0.00 10.00 0.00")).toBe(true);
    // Every rounding meets its neighbour exactly in the middle of a side.
    expect(path).toContain("L10.00 0.00Q20.00 0.00 20.00 5.00");
  });

  it("keeps two decimals on diagonal sides", () => {
    const path = roundedPolygonPath([
      [0, 0, 1],
      [3, 4, 1],
      [0, 4, 1],
    ]);
    // From (0, 0) towards (3, 4) by 1 is (0.6, 0.8).
    expect(path).toContain("Q0.00 0.00 0.60 0.80");
  });

  it("survives two corners at the same place", () => {
    const path = roundedPolygonPath([
      [0, 0, 4],
      [0, 0, 4],
      [10, 0, 4],
    ]);
    expect(path).not.toContain("NaN");
  });
});

describe("titledPanelPath", () => {
  it.each([
    // width, height, title edge, share, tab, foot
    [400, 200, 350, 0.5, 328, 168], // capped at 82 % of the width
    [400, 200, 100, 0.5, 200, 168], // at least half the width
    [400, 200, 100, 0, 128, 168], // share 0: 28 px after the title
    [400, 200, 0, 0.5, 200, 168], // no title yet
    [333, 100, 50, 0.5, 167, 140], // rounded
  ])("w %d h %d title edge %d share %d gives tab %d, foot %d", (w, h, edge, share, tab, foot) => {
    const geometry = titledPanelPath(w, h, edge, 0, share);
    expect(geometry.tab).toBe(tab);
    expect(geometry.foot).toBe(foot);
  });

  it("steps the top edge down after the tab and the bottom edge up before the foot", () => {
    const { path } = titledPanelPath(400, 200, 100, 0, 0);
    expect(controls(path)).toEqual([
      [0, 0],
      [128, 0],
      [137, 9],
      [400, 9],
      [400, 200],
      [168, 200],
      [159, 191],
      [0, 191],
    ]);
  });

  it("moves every corner inwards by the inset", () => {
    const { path } = titledPanelPath(400, 200, 100, 0.5, 0);
    const corners = controls(path);
    expect(corners[0]).toEqual([0.5, 0.5]);
    expect(corners[4]).toEqual([399.5, 199.5]);
    expect(corners[7]).toEqual([0.5, 190.5]);
  });
});

describe("bevelledPlatePath", () => {
  it("begins with the facet's lower end and curves through the first corner", () => {
    const path = bevelledPlatePath(100, 40);
    expect(path.startsWith("M0.00 13.50Q0.00 12.00 ")).toBe(true);
  });

  it("cuts the top-left and bottom-right corners and rounds the others", () => {
    expect(controls(bevelledPlatePath(100, 40))).toEqual([
      [0, 12],
      [12, 0],
      [100, 0],
      [100, 28],
      [88, 40],
      [0, 40],
    ]);
  });

  it("takes the inset and shape options", () => {
    const path = bevelledPlatePath(100, 40, 0.5, { facet: 18, radius: 2, facetRadius: 0 });
    expect(controls(path)).toEqual([
      [0.5, 18.5],
      [18.5, 0.5],
      [99.5, 0.5],
      [99.5, 21.5],
      [81.5, 39.5],
      [0.5, 39.5],
    ]);
    // A facet radius of 0 puts the curve's ends on its corner.
    expect(numbers(path).slice(0, 6)).toEqual([0.5, 18.5, 0.5, 18.5, 0.5, 18.5]);
  });
});
