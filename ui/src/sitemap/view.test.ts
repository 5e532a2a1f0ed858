import { describe, expect, it } from "vitest";
import { robotMarkers, siteBuildings, siteDistricts } from "./siteData";
import type { SiteBuilding, SiteMapView } from "./types";
import {
  applyEscape,
  clampView,
  escapeStep,
  fitPark,
  initialView,
  markerScale,
  panBy,
  routeLengthLabel,
  searchSite,
  selectStructure,
  showsInnerDetails,
  showsLabels,
  structureOutline,
  structureRobot,
  viewBox,
  viewReadout,
  wheelNotches,
  wheelZoom,
  withZoom,
  zoomIn,
  zoomOut,
  zoomStep,
  pictureAhead,
  pictureServes,
  pictureTransform,
  planScale,
} from "./view";

const building = (id: string): SiteBuilding => {
  const found = siteBuildings.find((candidate) => candidate.id === id);
  if (found === undefined) throw new Error(`no structure ${id}`);
  return found;
};
const at = (zoom: number, x = 100, y = 200): SiteMapView => ({
  ...initialView(),
  zoom,
  center: { x, y },
});

describe("zoom", () => {
  it.each([
    [1, 0.25],
    [2.75, 0.25],
    [3, 1],
    [6.5, 1],
    [7, 2],
    [14, 2],
  ])("step at %f is %f", (zoom, step) => expect(zoomStep(zoom)).toBe(step));

  it.each([
    [2.75, 3],
    [3, 4],
    [7, 9],
    [13, 14],
    [14, 14],
  ])("the key zooms in from %f to %f", (from, to) => expect(zoomIn(at(from)).zoom).toBe(to));

  it.each([
    [1, 1],
    [1.25, 1],
    [4, 3],
    [9, 7],
  ])("the key zooms out from %f to %f", (from, to) => expect(zoomOut(at(from)).zoom).toBe(to));

  it("the wheel multiplies by 1.18 and stops at 14", () => {
    expect(wheelZoom(at(2), -1).zoom).toBeCloseTo(2.36, 10);
    expect(wheelZoom(at(2.36), 1).zoom).toBeCloseTo(2, 10);
    expect(wheelZoom(at(13), -1).zoom).toBe(14);
    expect(wheelZoom(at(1), 1).zoom).toBe(1);
  });

  const pixel = 0;
  const line = 1;
  const page = 2;
  it.each<{ name: string; deltaY: number; mode: number; from: number; to: number }>([
    { name: "a mouse notch in pixels", deltaY: -100, mode: pixel, from: 2, to: 2 * 1.18 },
    { name: "a mouse notch out in pixels", deltaY: 100, mode: pixel, from: 2.36, to: 2 },
    { name: "a mouse notch in lines", deltaY: -3, mode: line, from: 2, to: 2 * 1.18 },
    { name: "a mouse notch out in lines", deltaY: 3, mode: line, from: 2.36, to: 2 },
    { name: "a page, as one notch", deltaY: -1, mode: page, from: 2, to: 2 * 1.18 },
    { name: "a touchpad's small step", deltaY: -4, mode: pixel, from: 2, to: 2 * 1.18 ** 0.04 },
    { name: "a touchpad's step out", deltaY: 10, mode: pixel, from: 2, to: 2 / 1.18 ** 0.1 },
    { name: "one line", deltaY: -1, mode: line, from: 2, to: 2 * 1.18 ** (1 / 3) },
    { name: "two notches at once", deltaY: -200, mode: pixel, from: 2, to: 2 * 1.18 ** 2 },
    { name: "from 13 in, to no more than 14", deltaY: -100, mode: pixel, from: 13, to: 14 },
    { name: "from 1 out, to no less than 1", deltaY: 3, mode: line, from: 1, to: 1 },
    { name: "an absurd delta in, to 14", deltaY: -1e308, mode: pixel, from: 2, to: 14 },
    { name: "an absurd delta out, to 1", deltaY: 1e308, mode: line, from: 9, to: 1 },
    { name: "no vertical travel", deltaY: 0, mode: pixel, from: 3, to: 3 },
    { name: "a delta that is not a number", deltaY: Number.NaN, mode: pixel, from: 3, to: 3 },
  ])("the wheel scales by its travel: $name", ({ deltaY, mode, from, to }) => {
    expect(wheelZoom(at(from), wheelNotches(deltaY, mode)).zoom).toBeCloseTo(to, 10);
  });

  it("the wheel's touchpad steps add up to the notch they make", () => {
    let view = at(2);
    for (let i = 0; i < 25; i += 1) view = wheelZoom(view, wheelNotches(-4, pixel));
    expect(view.zoom).toBeCloseTo(2 * 1.18, 10);
  });

  it("fitting the park returns to zoom 1 at the middle", () => {
    expect(fitPark(at(9, 30, 60))).toMatchObject({ zoom: 1, center: { x: 100, y: 200 } });
  });

  it.each([
    { zoom: 1, showsLabels: true, showsInnerDetails: false },
    { zoom: 4, showsLabels: true, showsInnerDetails: false },
    { zoom: 4.01, showsLabels: false, showsInnerDetails: false },
    { zoom: 7.99, showsLabels: false, showsInnerDetails: false },
    { zoom: 8, showsLabels: false, showsInnerDetails: true },
    { zoom: 14, showsLabels: false, showsInnerDetails: true },
  ])("at zoom $zoom labels $showsLabels, inner details $showsInnerDetails", (row) => {
    expect(showsLabels(row.zoom)).toBe(row.showsLabels);
    expect(showsInnerDetails(row.zoom)).toBe(row.showsInnerDetails);
    expect(markerScale(row.zoom) * row.zoom).toBeCloseTo(1, 12);
  });
});

describe("the visible window", () => {
  it("does not move at zoom 1, by keys or by dragging", () => {
    expect(panBy(at(1), 12, -12).center).toEqual({ x: 100, y: 200 });
  });

  it.each([
    [-500, -500, { x: 50, y: 100 }],
    [500, 500, { x: 150, y: 300 }],
    [20, -30, { x: 120, y: 170 }],
  ])("at zoom 2 a pan by (%i, %i) ends at %o", (dx, dy, center) => {
    expect(panBy(at(2), dx, dy).center).toEqual(center);
  });

  it("keeps the window inside the site when zooming out near an edge", () => {
    const view = withZoom(at(8, 190, 390), 2);
    expect(view.center).toEqual({ x: 150, y: 300 });
    expect(viewBox(view)).toBe("100 200 100 200");
  });

  it("ignores values that are not numbers", () => {
    expect(clampView(Number.NaN, { x: Number.POSITIVE_INFINITY, y: 10 }, at(2))).toEqual({
      zoom: 2,
      center: { x: 100, y: 100 },
    });
  });

  it("reads out the centre in whole metres and the zoom with two decimals", () => {
    expect(viewReadout(at(2.36, 49.6, 100.4))).toBe("CENTER 50E / 100N // ZOOM 2.36");
  });
});

describe("search", () => {
  it("lists at most seven entries for 'via', districts first", () => {
    const results = searchSite("via");
    expect(results).toHaveLength(7);
    const kinds = results.map((result) => result.kind);
    expect(kinds.indexOf("structure")).toBeGreaterThanOrEqual(kinds.lastIndexOf("district"));
  });

  it.each([
    ["bld-m01", ["TESSIROD ATELIER"]],
    ["  BLD-M01 ", ["TESSIROD ATELIER"]],
    ["hestra", ["REGIO HESTRA"]],
    ["d-07", ["REGIO PENDRIS"]],
    ["porta tormvalae 06", ["MOBILITY HUB"]],
    ["water", ["REGIO TOVENNA", "WATER PREPARATION"]],
    [
      "residential",
      [
        "REGIO SARDIL",
        "REGIO OLMERA",
        "REGIO QUARVEL",
        "QUIET COURT",
        "WORKERS INSULA",
        "FAMILY HOVANE",
      ],
    ],
    ["", []],
    ["   ", []],
    // Pattern characters are plain text: nothing matches them and nothing throws.
    [".*", []],
    ["(", []],
    ["[a-z]+", []],
  ])("%j finds %j", (query, names) => {
    expect(searchSite(query).map((result) => result.primary)).toEqual(names);
  });

  it("gives each result its secondary line", () => {
    const [district] = searchSite("d-01");
    const [structure] = searchSite("bld-p01");
    expect(district?.secondary).toBe("D-01 // CIVIC AND GOVERNMENT CORE");
    expect(structure?.secondary).toBe("BLD-P01 // Porta Tormvalae 01");
  });
});

describe("structures and the robot", () => {
  it.each([
    ["custodia-command", 1, 2],
    ["senate-house", 2, 1],
    ["colosseum-arena", 0.6, 1],
    ["tessirod-atelier", 1, 0.6],
    ["production-hall", 0.8, 0.6],
  ])("%s is drawn %f x %f m around its recorded centre", (id, width, height) => {
    const b = building(id);
    expect([b.width, b.height]).toEqual([width, height]);
    expect(b.areaM2).toBe(Math.round(width * height * 100) / 100);
  });

  it("keeps the recorded centre of gate-control and measures the route to it", () => {
    const gate = building("gate-control");
    expect([gate.x, gate.y]).toEqual([100.5, 367.2]);
    expect(routeLengthLabel(robotMarkers[0]!, gate)).toBe("TSD-1851 // APPROX. 370 M");
  });

  it.each([
    ["custodia-command", false],
    ["tessirod-atelier", true],
  ])("%s names TSD-1851, on site %s", (id, onSite) => {
    expect(structureRobot(building(id))).toMatchObject({ marker: { id: "TSD-1851" }, onSite });
  });

  it("names no robot for a structure without one", () => {
    expect(structureRobot(building("senate-house"))).toBeNull();
  });

  it("cuts outline corners by at most 3 m", () => {
    expect(structureOutline(0, 0, 100, 100)).toBe(
      "M3 0 L97 0 L100 3 L100 97 L97 100 L3 100 L0 97 L0 3 Z",
    );
    expect(structureOutline(0, 0, 1, 0.6)).toBe(
      "M0.132 0 L0.868 0 L1 0.132 L1 0.468 L0.868 0.6 L0.132 0.6 L0 0.468 L0 0.132 Z",
    );
  });

  it("selecting a structure turns its layer on and focuses it at zoom 12", () => {
    const hidden = { ...initialView(), layers: { roads: true, buildings: false, tessirod: true } };
    const view = selectStructure(hidden, building("tessirod-atelier"), true);
    expect(view).toMatchObject({
      districtId: "vestrin",
      buildingId: "tessirod-atelier",
      zoom: 12,
      center: { x: 34.5, y: 62 },
      layers: { buildings: true },
    });
  });

  it("has eight districts and twenty-two structures, each in a known district", () => {
    expect(siteDistricts).toHaveLength(8);
    expect(siteBuildings).toHaveLength(22);
    const ids = new Set(siteDistricts.map((district) => district.id));
    expect(siteBuildings.every((b) => ids.has(b.districtId))).toBe(true);
    expect(siteBuildings.every((b) => !b.telemetry.recordedAt.includes("JULIUS"))).toBe(true);
  });
});

describe("escape", () => {
  it("undoes one thing at a time, then leaves", () => {
    let view: SiteMapView = { ...initialView(), routeTargetId: "senate-house" };
    const steps: string[] = [escapeStep(view, "abc")];
    for (;;) {
      const step = escapeStep(view, "");
      steps.push(step);
      if (step === "leave") break;
      view = applyEscape(view, step);
    }
    expect(steps).toEqual([
      "clear-search",
      "cancel-route",
      "deselect-structure",
      "deselect-district",
      "leave",
    ]);
  });
});

describe("the picture that stands in for the moving plan", () => {
  // A stage 700 x 600 px: the whole park is 600 px high (1.5 px a metre at zoom 1).
  const width = 700;
  const height = 600;

  it("moves and scales the picture so that a site point lands where the live view puts it", () => {
    const drawn = { zoom: 2, center: { x: 100, y: 200 } };
    const live = { zoom: 3, center: { x: 110, y: 190 } };
    const { scale, x, y } = pictureTransform(drawn, live, width, height);
    // A point of the site, where the drawn view put it, moved by the
    // transform about the box's centre, and where the live view puts it.
    const point = { x: 120, y: 230 };
    const at = (view: typeof drawn) => ({
      x: width / 2 + planScale(view.zoom, width, height) * (point.x - view.center.x),
      y: height / 2 + planScale(view.zoom, width, height) * (point.y - view.center.y),
    });
    const before = at(drawn);
    const moved = {
      x: width / 2 + x + scale * (before.x - width / 2),
      y: height / 2 + y + scale * (before.y - height / 2),
    };
    expect(moved.x).toBeCloseTo(at(live).x, 9);
    expect(moved.y).toBeCloseTo(at(live).y, 9);
  });

  it.each([
    {
      name: "the view it was drawn at",
      live: { zoom: 4, center: { x: 100, y: 200 } },
      serves: true,
    },
    {
      name: "a pan within its margin",
      live: { zoom: 4, center: { x: 120, y: 220 } },
      serves: true,
    },
    {
      name: "a pan beyond its margin",
      live: { zoom: 4, center: { x: 100, y: 260 } },
      serves: false,
    },
    {
      name: "a zoom out to half the scale",
      live: { zoom: 2, center: { x: 100, y: 200 } },
      serves: true,
    },
    {
      name: "a zoom out beyond half the scale",
      live: { zoom: 1.9, center: { x: 100, y: 200 } },
      serves: false,
    },
    {
      name: "a zoom in to twice the scale",
      live: { zoom: 8, center: { x: 100, y: 200 } },
      serves: true,
    },
    {
      name: "a zoom in beyond twice the scale",
      live: { zoom: 8.5, center: { x: 100, y: 200 } },
      serves: false,
    },
  ])("serves $name: $serves", ({ live, serves }) => {
    const drawn = { zoom: 4, center: { x: 100, y: 200 } };
    expect(pictureServes(drawn, live, width, height, 0.5, 2)).toBe(serves);
  });

  it("needs no picture of ground beyond the site: the whole park drawn serves any pan of it", () => {
    const drawn = { zoom: 1, center: { x: 100, y: 200 } };
    expect(
      pictureServes(drawn, { zoom: 1.5, center: { x: 66.7, y: 133.4 } }, width, height, 0, 2),
    ).toBe(true);
  });

  // Painted ahead of the hand: √2 closer in after a zoom in, twice further
  // out after a zoom out, the centre moved on by the pan since the shown
  // picture, at most a quarter of the live window.
  it.each([
    {
      name: "a zoom out goes twice further out",
      live: { zoom: 3, center: { x: 100, y: 200 } },
      ahead: { zoom: 1.5, center: { x: 100, y: 200 } },
    },
    {
      name: "a zoom in goes √2 closer in",
      live: { zoom: 5, center: { x: 100, y: 200 } },
      ahead: { zoom: 5 * Math.SQRT2, center: { x: 100, y: 200 } },
    },
    {
      name: "a pan goes on as far again",
      live: { zoom: 4, center: { x: 105, y: 194 } },
      ahead: { zoom: 4, center: { x: 110, y: 188 } },
    },
    {
      name: "a long pan goes on a quarter of the window",
      live: { zoom: 4, center: { x: 130, y: 150 } },
      ahead: { zoom: 4, center: { x: 142.5, y: 125 } },
    },
    {
      name: "a zoom out near the whole park keeps the live zoom",
      live: { zoom: 1.8, center: { x: 90, y: 190 } },
      ahead: { zoom: 1.8, center: { x: 80, y: 180 } },
    },
  ])("$name, and the picture there serves the view shown", ({ live, ahead }) => {
    const drawn = { zoom: 4, center: { x: 100, y: 200 } };
    const place = pictureAhead(drawn, live, { in: Math.SQRT2, out: 2 }, 0.25);
    expect(place.zoom).toBeCloseTo(ahead.zoom, 9);
    expect(place.center.x).toBeCloseTo(ahead.center.x, 9);
    expect(place.center.y).toBeCloseTo(ahead.center.y, 9);
    expect(pictureServes(place, live, width, height, 0.5, 4)).toBe(true);
  });
});
