// The site map's view rules, apart from React: zoom steps and clamping, the
// visible window, panning, the zoom thresholds of what is drawn, structure
// outlines, search, the illustrative route and what Escape does.

import { buildingCentre, robotMarkers, siteBuildings, siteDistricts } from "./siteData";
import type { RobotMarker, SiteBuilding, SiteDistrict, SiteMapView, SitePoint } from "./types";

export const minZoom = 1;
export const maxZoom = 14;
/** One wheel notch multiplies or divides the zoom by this. */
export const wheelFactor = 1.18;
/** Inner details of structures are drawn from this zoom on. */
export const detailZoom = 8;
/** Road names and district labels are drawn up to this zoom. */
export const labelZoom = 4;
/** The zoom at which a structure is focused. */
export const structureFocusZoom = 12;
export const maxSearchResults = 7;

export const initialView = (): SiteMapView => ({
  districtId: "hestra",
  buildingId: "senate-house",
  zoom: 1,
  center: { x: 100, y: 200 },
  layers: { roads: true, buildings: true, tessirod: true },
  routeTargetId: null,
});

/** The zoom keys' step: fine steps while the whole park is nearly in view, coarse ones close in. */
export function zoomStep(zoom: number): number {
  if (zoom < 3) return 0.25;
  if (zoom < 7) return 1;
  return 2;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/**
 * The zoom clamped to its range and the centre clamped so that the visible
 * window (200/z by 400/z metres) never leaves the site. A value that is not
 * a number keeps the old one, so no event can put NaN into the view.
 */
export function clampView(
  zoom: number,
  center: SitePoint,
  previous: { zoom: number; center: SitePoint } = { zoom: 1, center: { x: 100, y: 200 } },
): { zoom: number; center: SitePoint } {
  const z = clamp(Number.isFinite(zoom) ? zoom : previous.zoom, minZoom, maxZoom);
  const x = Number.isFinite(center.x) ? center.x : previous.center.x;
  const y = Number.isFinite(center.y) ? center.y : previous.center.y;
  return {
    zoom: z,
    center: { x: clamp(x, 100 / z, 200 - 100 / z), y: clamp(y, 200 / z, 400 - 200 / z) },
  };
}

/** The view with a new zoom and, optionally, a new centre. */
export function withZoom(view: SiteMapView, zoom: number, center = view.center): SiteMapView {
  return { ...view, ...clampView(zoom, center, view) };
}

export const zoomIn = (view: SiteMapView) => withZoom(view, view.zoom + zoomStep(view.zoom));
export const zoomOut = (view: SiteMapView) => withZoom(view, view.zoom - zoomStep(view.zoom));
export const fitPark = (view: SiteMapView) => withZoom(view, 1, { x: 100, y: 200 });

/** The wheel's travel that makes one notch of a mouse wheel, by the event's delta mode. */
export const wheelNotchDelta = {
  /** DOM_DELTA_PIXEL: a mouse notch scrolls 100 pixels. */
  pixel: 100,
  /** DOM_DELTA_LINE: a mouse notch scrolls three lines. */
  line: 3,
  /** DOM_DELTA_PAGE: a page is taken as one notch. */
  page: 1,
} as const;

/**
 * The bound on the notches one wheel event can carry: 1.18 to the 20th is
 * more than the whole zoom range, and a bound keeps an absurd delta from
 * overflowing the power to infinity (which the view would refuse, leaving
 * the zoom where it was instead of at its limit).
 */
const maxNotchesPerEvent = 20;

/**
 * A wheel event's vertical travel in notches of a mouse wheel, fractions
 * included: a touchpad reports many small deltas, each a small part of a
 * notch, so a swipe zooms as far as the same travel of a mouse wheel would.
 */
export function wheelNotches(deltaY: number, deltaMode: number): number {
  if (!Number.isFinite(deltaY) || deltaY === 0) return 0;
  const notch =
    deltaMode === 1
      ? wheelNotchDelta.line
      : deltaMode === 2
        ? wheelNotchDelta.page
        : wheelNotchDelta.pixel;
  return clamp(deltaY / notch, -maxNotchesPerEvent, maxNotchesPerEvent);
}

/** Wheel notches: negative is towards the operator (zoom in), as the wheel's deltaY reads. */
export const wheelZoom = (view: SiteMapView, notches: number) =>
  withZoom(view, view.zoom * wheelFactor ** -notches);

/** Moves the centre by metres; the whole park in view (zoom 1) does not move. */
export function panBy(view: SiteMapView, dx: number, dy: number): SiteMapView {
  if (view.zoom <= 1) return view;
  return withZoom(view, view.zoom, { x: view.center.x + dx, y: view.center.y + dy });
}

/** The arrow keys move the view by 12 screen-metres of the whole park, whatever the zoom. */
export const keyPanMetres = (zoom: number) => 12 / zoom;

/** Metres per pixel of a drag: the visible height over the stage's drawable height. */
export const dragMetresPerPixel = (zoom: number, stageHeight: number) =>
  400 / zoom / Math.max(1, stageHeight - 50);

/** The SVG view box: exactly the visible window. */
export function viewBox(view: Pick<SiteMapView, "zoom" | "center">): string {
  const width = 200 / view.zoom;
  const height = 400 / view.zoom;
  return `${view.center.x - width / 2} ${view.center.y - height / 2} ${width} ${height}`;
}

export const showsInnerDetails = (zoom: number) => zoom >= detailZoom;
export const showsLabels = (zoom: number) => zoom <= labelZoom;
/** Markers keep their size on screen: they are drawn scaled by the inverse of the zoom. */
export const markerScale = (zoom: number) => 1 / zoom;
/** Whether the plan shows the same things at both zooms: labels, inner details, neither or both. */
export const samePlanLook = (a: number, b: number) =>
  showsLabels(a) === showsLabels(b) && showsInnerDetails(a) === showsInnerDetails(b);

export const zoomPercent = (zoom: number) => `${Math.round(zoom * 100)}%`;

export const viewReadout = (view: Pick<SiteMapView, "zoom" | "center">) =>
  `CENTER ${Math.round(view.center.x)}E / ${Math.round(view.center.y)}N // ZOOM ${view.zoom.toFixed(2)}`;

/** An octagon over the rectangle, its corners cut by min(3, 0.14 x width, 0.22 x height). */
export function structureOutline(x: number, y: number, width: number, height: number): string {
  const c = Math.min(3, 0.14 * width, 0.22 * height);
  const r = x + width;
  const b = y + height;
  const points: [number, number][] = [
    [x + c, y],
    [r - c, y],
    [r, y + c],
    [r, b - c],
    [r - c, b],
    [x + c, b],
    [x, b - c],
    [x, y + c],
  ];
  return `M${points.map(([px, py]) => `${round3(px)} ${round3(py)}`).join(" L")} Z`;
}

const round3 = (value: number) => Math.round(value * 1000) / 1000;

export type SearchResult =
  | { kind: "district"; district: SiteDistrict; primary: string; secondary: string }
  | { kind: "structure"; building: SiteBuilding; primary: string; secondary: string };

/**
 * Plain substring search over the districts (code, name, role) and then the
 * structures (code, name, address, category). The query is only ever
 * compared as text: it never becomes a pattern, so no input can make the
 * search slow or throw.
 */
export function searchSite(
  query: string,
  districts: readonly SiteDistrict[] = siteDistricts,
  buildings: readonly SiteBuilding[] = siteBuildings,
): SearchResult[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [];
  const results: SearchResult[] = [];
  for (const district of districts) {
    const text = `${district.code} ${district.name} ${district.role}`.toLowerCase();
    if (text.includes(needle)) {
      results.push({
        kind: "district",
        district,
        primary: district.name,
        secondary: `${district.code} // ${district.role}`,
      });
    }
  }
  for (const building of buildings) {
    const text =
      `${building.code} ${building.name} ${building.address} ${building.category}`.toLowerCase();
    if (text.includes(needle)) {
      results.push({
        kind: "structure",
        building,
        primary: building.name,
        secondary: `${building.code} // ${building.address}`,
      });
    }
  }
  return results.slice(0, maxSearchResults);
}

/** The illustrative route: from the robot across to the central axis x = 100, along it, and across to the target. */
export function routePreview(
  from: SitePoint,
  to: SitePoint,
): { points: SitePoint[]; length: number } {
  const axis = 100;
  return {
    points: [from, { x: axis, y: from.y }, { x: axis, y: to.y }, to],
    length: Math.abs(axis - from.x) + Math.abs(to.y - from.y) + Math.abs(to.x - axis),
  };
}

export const markerById = (id: string): RobotMarker | undefined =>
  robotMarkers.find((marker) => marker.id === id);

/** The robot the details panel names for a structure: the first of its robots that has a marker. */
export function structureRobot(
  building: SiteBuilding,
): { marker: RobotMarker; onSite: boolean } | null {
  for (const id of building.robotIds) {
    const marker = markerById(id);
    if (marker !== undefined) return { marker, onSite: marker.buildingId === building.id };
  }
  return null;
}

export const routeLengthLabel = (marker: RobotMarker, building: SiteBuilding) =>
  `${marker.id} // APPROX. ${Math.round(routePreview(marker, buildingCentre(building)).length)} M`;

export type EscapeStep =
  "clear-search" | "cancel-route" | "deselect-structure" | "deselect-district" | "leave";

/** What Escape does on the map, first that applies. */
export function escapeStep(view: SiteMapView, search: string): EscapeStep {
  if (search !== "") return "clear-search";
  if (view.routeTargetId !== null) return "cancel-route";
  if (view.buildingId !== null) return "deselect-structure";
  if (view.districtId !== null) return "deselect-district";
  return "leave";
}

export function applyEscape(view: SiteMapView, step: EscapeStep): SiteMapView {
  switch (step) {
    case "cancel-route":
      return { ...view, routeTargetId: null };
    case "deselect-structure":
      return { ...view, buildingId: null, routeTargetId: null };
    case "deselect-district":
      return { ...view, districtId: null };
    default:
      return view;
  }
}

/** Selecting a structure: its district with it, the buildings layer on, the route cleared; focusing zooms in on it. */
export function selectStructure(
  view: SiteMapView,
  building: SiteBuilding,
  focus: boolean,
): SiteMapView {
  const next: SiteMapView = {
    ...view,
    districtId: building.districtId,
    buildingId: building.id,
    routeTargetId: null,
    layers: { ...view.layers, buildings: true },
  };
  return focus ? withZoom(next, structureFocusZoom, buildingCentre(building)) : next;
}

/** Selecting a district clears the structure and route; focusing moves to its focus point and zoom. */
export function selectDistrict(
  view: SiteMapView,
  district: SiteDistrict,
  focus: boolean,
): SiteMapView {
  const next: SiteMapView = {
    ...view,
    districtId: district.id,
    buildingId: null,
    routeTargetId: null,
  };
  return focus ? withZoom(next, district.focus.zoom, district.focus) : next;
}

/** The route key: toggles the route to the structure and turns on what it needs to be seen. */
export function toggleRoute(view: SiteMapView, building: SiteBuilding): SiteMapView {
  return {
    ...view,
    routeTargetId: view.routeTargetId === building.id ? null : building.id,
    layers: { ...view.layers, buildings: true, tessirod: true },
  };
}

/** Pixels per metre of the plan drawn in a box of the given size: the whole window fits, aspect kept. */
export const planScale = (zoom: number, width: number, height: number) =>
  zoom * Math.min(width / 200, height / 400);

type ViewPlace = Pick<SiteMapView, "zoom" | "center">;

/** How a picture of the plan is moved and scaled about the box's centre: the scale, and the shift in CSS pixels. */
export interface PlanMove {
  scale: number;
  x: number;
  y: number;
}

/** The move that makes a picture of the plan drawn at `drawn` show `live`. */
export function pictureTransform(
  drawn: ViewPlace,
  live: ViewPlace,
  width: number,
  height: number,
): PlanMove {
  const s = planScale(live.zoom, width, height);
  return {
    scale: live.zoom / drawn.zoom,
    x: s * (drawn.center.x - live.center.x),
    y: s * (drawn.center.y - live.center.y),
  };
}

/**
 * The view the next picture of a moving plan is painted at, ahead of the
 * hand, so that it serves longer than one painted at the view shown now
 * (`live`). Since the shown picture was painted at `drawn`: a zoom is met by
 * a picture `zoomAhead.in` times closer in or `zoomAhead.out` times further
 * out than the live zoom, and a pan by a centre moved on by as much again,
 * at most `reach` of the live window's size on each axis. A zoom out that
 * would go beyond the whole park keeps the live zoom: a picture there shows
 * the whole park once zoomed out to it, and one painted at the whole park
 * would be the very view FIT PARK sets, which the stage could not tell from
 * its own while the hand still moves the plan.
 */
export function pictureAhead(
  drawn: ViewPlace,
  live: ViewPlace,
  zoomAhead: { in: number; out: number },
  reach: number,
): ViewPlace {
  const zoom =
    live.zoom > drawn.zoom
      ? live.zoom * zoomAhead.in
      : live.zoom < drawn.zoom && live.zoom / zoomAhead.out > minZoom
        ? live.zoom / zoomAhead.out
        : live.zoom;
  const limitX = (200 / live.zoom) * reach;
  const limitY = (400 / live.zoom) * reach;
  return clampView(
    zoom,
    {
      x: live.center.x + clamp(live.center.x - drawn.center.x, -limitX, limitX),
      y: live.center.y + clamp(live.center.y - drawn.center.y, -limitY, limitY),
    },
    live,
  );
}

/**
 * Whether a picture drawn at `drawn`, reaching `margin` (a fraction of the
 * box) beyond the box on each side, still shows all of the site that `live`
 * puts in the box, and shows it no more than `maxStretch` times larger or
 * smaller than it was drawn. Beyond that the picture would show blank
 * ground or blur, and is drawn again.
 */
export function pictureServes(
  drawn: ViewPlace,
  live: ViewPlace,
  width: number,
  height: number,
  margin: number,
  maxStretch: number,
): boolean {
  const stretch = live.zoom / drawn.zoom;
  if (stretch > maxStretch || stretch < 1 / maxStretch) return false;
  const sd = planScale(drawn.zoom, width, height);
  const sl = planScale(live.zoom, width, height);
  const covered = {
    left: Math.max(0, drawn.center.x - (width * (0.5 + margin)) / sd),
    right: Math.min(200, drawn.center.x + (width * (0.5 + margin)) / sd),
    top: Math.max(0, drawn.center.y - (height * (0.5 + margin)) / sd),
    bottom: Math.min(400, drawn.center.y + (height * (0.5 + margin)) / sd),
  };
  const shown = {
    left: Math.max(0, live.center.x - width / 2 / sl),
    right: Math.min(200, live.center.x + width / 2 / sl),
    top: Math.max(0, live.center.y - height / 2 / sl),
    bottom: Math.min(400, live.center.y + height / 2 / sl),
  };
  const slack = 1e-6;
  return (
    shown.left >= covered.left - slack &&
    shown.right <= covered.right + slack &&
    shown.top >= covered.top - slack &&
    shown.bottom <= covered.bottom + slack
  );
}
