import {
  memo,
  useCallback,
  useId,
  useEffect,
  useLayoutEffect,
  type CSSProperties,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { flushSync } from "react-dom";
import { canPaintPicture, startPlanPicture, type PictureBox, type PictureJob } from "./planPicture";
import {
  buildingCentre,
  robotMarkers,
  siteBuildings,
  siteDistricts,
  siteRoads,
  statusLabels,
} from "./siteData";
import type { RobotMarker, SiteBuilding, SiteDistrict, SiteMapView, SitePoint } from "./types";
import {
  dragMetresPerPixel,
  markerScale,
  panBy,
  pictureAhead,
  pictureServes,
  pictureTransform,
  type PlanMove,
  routePreview,
  samePlanLook,
  showsInnerDetails,
  showsLabels,
  structureOutline,
  viewBox,
  wheelNotches,
  wheelZoom,
} from "./view";
import { storeView } from "./viewStore";

/** The zoom and centre the plan shows. */
export type ViewPlace = { zoom: number; center: SitePoint };

/** A picture of the plan: its canvas, the view it was painted at and its place. */
type Picture = { canvas: HTMLCanvasElement; drawn: ViewPlace; box: PictureBox };

export interface MapStageProps {
  view: SiteMapView;
  /** The view's new zoom and centre at the end of a pan or zoom (and on each frame where no picture can be drawn). */
  onCommit: (place: ViewPlace) => void;
  /** The zoom and centre shown while the hand moves the plan, null once they are the view's. */
  onLive: (place: ViewPlace | null) => void;
  onKey: (event: ReactKeyboardEvent) => void;
  onDistrict: (district: SiteDistrict) => void;
  onStructure: (building: SiteBuilding) => void;
  onMarker: (marker: RobotMarker) => void;
  descriptionId: string;
}

/** A press that travels further than this many pixels is a drag, not a click. */
const dragThreshold = 4;

/**
 * The picture that stands in for the plan while it moves reaches this much
 * of the stage's size beyond it on every side: a pan of half the stage, or a
 * zoom out to half the scale, shows no blank ground.
 */
const pictureMargin = 0.5;
/** The picture is drawn again once it would be shown more than this many times larger or smaller. */
const pictureMaxStretch = 4;
/**
 * Once the view has used this share of the picture's margin or of its
 * stretch (as a power), the next picture is painted in slices between
 * frames, so that it is ready before the one shown runs out.
 */
const pictureEarly = 0.5;
/**
 * The next picture is painted ahead of the hand: after a zoom in at this
 * many times the zoom shown, after a zoom out at this many times lower a
 * zoom, and after a pan with the centre moved on by as much again, up to
 * the share of the view after which the next picture is begun. It then
 * serves longer before the one after it is needed. A zoom out looks ahead
 * further than a zoom in: a picture painted closer in than the view shows
 * less around it, and a pan during the zoom needs some of that.
 */
const pictureZoomAhead = { in: Math.SQRT2, out: 2 };
/**
 * Once the hand has held the plan still with the button pressed for this
 * long, a picture painted ahead or stretched is painted again at the view
 * it shows, so that a held plan looks as it will at rest.
 */
const holdMs = 150;
/** Milliseconds of painting per frame while the hand moves the plan, and at rest. */
const liveSliceMs = 6;
const restSliceMs = 10;
/**
 * Milliseconds of painting in a frame that zooms the picture: a window that
 * paints in software spends most of such a frame drawing the picture scaled.
 */
const zoomSliceMs = 2;
/** A picture for the next gesture is started this long after the plan last changed at rest. */
const restDelayMs = 60;
/** Wheel turns end a zoom when no other follows within this many milliseconds. */
const wheelSettleMs = 180;

/**
 * Whether `picture` can show `place`: with all of its margin and stretch,
 * or (`early`) with the share of them after which the next one is painted.
 */
const serves = (picture: Picture, place: ViewPlace, early: boolean) =>
  pictureServes(
    picture.drawn,
    place,
    picture.box.width,
    picture.box.height,
    early ? pictureMargin * pictureEarly : pictureMargin,
    early ? pictureMaxStretch ** pictureEarly : pictureMaxStretch,
  );

const activate = (action: () => void) => (event: ReactKeyboardEvent) => {
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    event.stopPropagation();
    action();
  }
};

// The 10-metre grid as one path: one element to draw instead of sixty.
const gridPath = (() => {
  const parts: string[] = [];
  for (let x = 10; x < 200; x += 10) parts.push(`M${x} 4 V396`);
  for (let y = 10; y < 400; y += 10) parts.push(`M4 ${y} H196`);
  return parts.join(" ");
})();

const Districts = memo(function Districts({
  activeId,
  onDistrict,
}: {
  activeId: string | null;
  onDistrict: (district: SiteDistrict) => void;
}) {
  return (
    <g className="tm-districts">
      {siteDistricts.map((district) => (
        <path
          key={district.id}
          d={district.path}
          data-hit="district"
          data-id={district.id}
          className={`tm-district is-${district.status}${district.id === activeId ? " is-active" : ""}`}
          role="button"
          tabIndex={0}
          aria-label={`${district.name}, ${statusLabels[district.status]}`}
          onClick={(event) => {
            // A press that became a drag is no choice of the district.
            if ((event.currentTarget.ownerSVGElement?.dataset.dragged ?? "") === "1") return;
            onDistrict(district);
          }}
          onKeyDown={activate(() => onDistrict(district))}
        />
      ))}
    </g>
  );
});

const Roads = memo(function Roads() {
  return (
    <g className="tm-roads">
      {(["casing", "surface", "marking"] as const).map((pass) => (
        <g key={pass} className={`tm-road-${pass}`}>
          {siteRoads.map((road) => (
            <path key={road.id} d={road.path} className={`tm-road is-${road.kind}`} />
          ))}
        </g>
      ))}
    </g>
  );
});

const Labels = memo(function Labels({ zoom, roads }: { zoom: number; roads: boolean }) {
  // Labels shrink more slowly than the plan grows, so they stay readable
  // from the whole park to a district.
  const size = 4.2 / Math.sqrt(zoom);
  return (
    <g className="tm-labels" aria-hidden="true">
      {roads &&
        siteRoads.map((road) =>
          road.label === undefined ? null : (
            <text
              key={road.id}
              className="tm-road-label"
              data-size-power={0.5}
              x={road.label.x}
              y={road.label.y}
              fontSize={size * 0.8}
              transform={`rotate(${road.label.rotate} ${road.label.x} ${road.label.y})`}
            >
              {road.name}
            </text>
          ),
        )}
      {siteDistricts.map((district) => (
        <text
          key={district.id}
          className="tm-district-label"
          data-size-power={0.5}
          x={district.label.x}
          y={district.label.y}
          fontSize={size}
          textAnchor="middle"
        >
          <tspan className="tm-district-code">{district.code}</tspan>{" "}
          {district.name.replace(/^REGIO /, "")}
        </text>
      ))}
    </g>
  );
});

function StructureShape({ building, details }: { building: SiteBuilding; details: boolean }) {
  const { x, y, width, height } = building;
  const cx = x + width / 2;
  const cy = y + height / 2;
  let shape;
  switch (building.shape) {
    case "arena":
      shape = <ellipse cx={cx} cy={cy} rx={width / 2} ry={height / 2} className="tm-shape" />;
      break;
    case "greenhouse":
      shape = (
        <rect
          x={x}
          y={y}
          width={width}
          height={height}
          rx={Math.min(width, height) * 0.3}
          className="tm-shape"
        />
      );
      break;
    default:
      shape = <path d={structureOutline(x, y, width, height)} className="tm-shape" />;
  }
  return (
    <>
      {shape}
      {details && (
        <g className="tm-shape-details">
          {building.shape === "arena" && (
            <ellipse cx={cx} cy={cy} rx={width * 0.3} ry={height * 0.3} />
          )}
          {building.shape === "court" && (
            <rect
              x={x + width * 0.3}
              y={y + height * 0.3}
              width={width * 0.4}
              height={height * 0.4}
            />
          )}
          {building.shape === "greenhouse" && (
            <path d={`M${x} ${cy} H${x + width} M${cx} ${y} V${y + height}`} />
          )}
          {building.shape === "gate" && (
            <path
              d={`M${x + width * 0.35} ${y} V${y + height} M${x + width * 0.65} ${y} V${y + height}`}
            />
          )}
          {building.shape === "block" && (
            <path
              d={`M${x + width * 0.2} ${y + height * 0.2} H${x + width * 0.8} M${x + width * 0.2} ${y + height * 0.8} H${x + width * 0.8}`}
            />
          )}
        </g>
      )}
    </>
  );
}

/**
 * Places a marker-sized element at a point of the plan, scaled by the stage's
 * `--tm-marker-scale` (the inverse of the zoom) so that it keeps its size on
 * screen. The scale is one property of the stage rather than a prop of every
 * structure: a zoom step sets it once and draws no structure again in React.
 */
const markerPlacement = (x: number, y: number): CSSProperties => ({
  transform: `translate(${x}px, ${y}px) scale(var(--tm-marker-scale))`,
});

/** The side of a structure's square hit area on screen, in pixels of the whole-park scale. */
const structureHitSize = 22;

// A structure draws again only when its own props change: neither a pan nor
// a zoom step inside one detail band touches it.
const Structure = memo(function Structure({
  building,
  details,
  selected,
  onStructure,
  onHot,
}: {
  onHot: (id: string, hot: boolean) => void;
  building: SiteBuilding;
  details: boolean;
  selected: boolean;
  onStructure: (building: SiteBuilding) => void;
}) {
  const { x: cx, y: cy } = buildingCentre(building);
  const placement = markerPlacement(cx, cy);
  const half = structureHitSize / 2;
  return (
    <g
      className={`tm-structure is-${building.status}${selected ? " is-selected" : ""}`}
      data-hit="structure"
      data-id={building.id}
      role="button"
      tabIndex={0}
      aria-label={`${building.name}, ${statusLabels[building.status]}`}
      onClick={() => onStructure(building)}
      onKeyDown={activate(() => onStructure(building))}
      onMouseEnter={() => onHot(building.id, true)}
      onMouseLeave={() => onHot(building.id, false)}
      onFocus={() => onHot(building.id, true)}
      onBlur={() => onHot(building.id, false)}
    >
      <rect
        className="tm-hit"
        data-size-power={0}
        x={-half}
        y={-half}
        width={structureHitSize}
        height={structureHitSize}
        style={placement}
      />
      <StructureShape building={building} details={details} />
      <g className="tm-marker" data-size-power={0} style={placement}>
        <circle className="tm-reticle" r={5} />
        <path className="tm-reticle-ticks" d="M-8 0 H-6 M6 0 H8 M0 -8 V-6 M0 6 V8" />
        <circle className="tm-status-dot" r={1.6} />
        <text className="tm-code" y={-8} textAnchor="middle">
          {building.code.replace(/^BLD-/, "")}
        </text>
      </g>
    </g>
  );
});

/** The advance of one character of the tooltip's monospaced 5-unit type. */
const tooltipCharWidth = 3.05;

/**
 * The name of a structure that is hovered, focused or selected, in a layer
 * above every marker: placed over the structure's code, where it covers
 * neither the codes of the structures beside it nor is covered by the robot
 * marker, and only as wide as the name.
 */
function StructureTooltip({ building }: { building: SiteBuilding }) {
  const { x, y } = buildingCentre(building);
  const width = Math.ceil(building.name.length * tooltipCharWidth) + 8;
  return (
    <g className="tm-tooltip" data-size-power={0} style={markerPlacement(x, y)} aria-hidden="true">
      <rect x={-width / 2} y={-25} width={width} height={9} rx={1} />
      <text y={-18.6} textAnchor="middle">
        {building.name}
      </text>
    </g>
  );
}

const Robot = memo(function Robot({
  marker,
  zoom,
  onMarker,
}: {
  marker: RobotMarker;
  zoom: number;
  onMarker: (marker: RobotMarker) => void;
}) {
  return (
    <g
      className="tm-robot"
      data-hit="marker"
      data-size-power={0}
      role="button"
      tabIndex={0}
      aria-label={`${marker.id}, ${marker.status}`}
      transform={`translate(${marker.x} ${marker.y}) scale(${markerScale(zoom)})`}
      onClick={() => onMarker(marker)}
      onKeyDown={activate(() => onMarker(marker))}
    >
      <circle className="tm-robot-hit" r={9} />
      <circle className="tm-robot-ring" r={6.5} />
      <path
        className="tm-robot-arrow"
        d="M0 -5 L3.5 3.5 L0 1.8 L-3.5 3.5 Z"
        transform={`rotate(${marker.heading})`}
      />
      <text className="tm-robot-id" y={13} textAnchor="middle">
        {marker.id}
      </text>
    </g>
  );
});

function Route({
  marker,
  building,
  zoom,
}: {
  marker: RobotMarker;
  building: SiteBuilding;
  zoom: number;
}) {
  const target = buildingCentre(building);
  const { points } = routePreview(marker, target);
  return (
    <g className="tm-route" aria-hidden="true">
      <polyline className="tm-route-line" points={points.map((p) => `${p.x},${p.y}`).join(" ")} />
      <g
        data-size-power={0}
        transform={`translate(${target.x} ${target.y}) scale(${markerScale(zoom)})`}
      >
        <circle className="tm-route-ring" r={10} />
        <text className="tm-route-label" y={-13} textAnchor="middle">
          ROUTE PREVIEW
        </text>
      </g>
    </g>
  );
}

/**
 * The plan itself. Drags and wheel turns only gather movement; the screen
 * applies it once per animation frame, so a burst of input events costs one
 * new view per frame however fast they arrive.
 */
export function MapStage({
  view,
  onCommit,
  onLive,
  onKey,
  onDistrict,
  onStructure,
  onMarker,
  descriptionId,
}: MapStageProps) {
  const svg = useRef<SVGSVGElement>(null);
  // Two canvases: the picture shown and the next one, painted behind it.
  const canvasA = useRef<HTMLCanvasElement>(null);
  const canvasB = useRef<HTMLCanvasElement>(null);
  const pictureFrame = useRef<HTMLDivElement>(null);
  const drag = useRef<{
    id: number;
    x: number;
    y: number;
    moved: boolean;
    height: number;
  } | null>(null);
  // The movement of the hand: input gathered since the last frame, the view
  // shown while the plan moves (null at rest), the picture that shows it and
  // the next picture being painted.
  const motion = useRef({
    dx: 0,
    dy: 0,
    notches: 0,
    frame: 0,
    settle: undefined as ReturnType<typeof setTimeout> | undefined,
    live: null as ViewPlace | null,
    picture: null as Picture | null,
    // Whether the picture shows the plan as the SVG draws it now, so that a
    // gesture can start with it.
    current: false,
    job: null as { picture: Picture; job: PictureJob } | null,
    jobFrame: 0,
    jobTimer: undefined as ReturnType<typeof setTimeout> | undefined,
    holdTimer: undefined as ReturnType<typeof setTimeout> | undefined,
    // The district under the pointer, whose outline glows in the SVG.
    hovered: null as Element | null,
    // Set while the stage gives the screen the view the hand chose.
    committing: false,
  });
  // The view as last drawn, read by the handlers between renders.
  const drawnView = useRef(view);
  const { zoom, layers } = view;
  const titleId = useId();
  // The structure under the pointer or the focus, whose name shows.
  const [hotId, setHotId] = useState<string | null>(null);
  const onHot = useCallback(
    (id: string, hot: boolean) => setHotId((old) => (hot ? id : old === id ? null : old)),
    [],
  );
  const routeTarget = siteBuildings.find((b) => b.id === view.routeTargetId) ?? null;
  const marker = robotMarkers[0];

  // The picture being painted is dropped: it would mix the plan as it was
  // with the plan as it is.
  const dropJob = useCallback(() => {
    const state = motion.current;
    cancelAnimationFrame(state.jobFrame);
    clearTimeout(state.jobTimer);
    state.jobFrame = 0;
    state.jobTimer = undefined;
    state.job = null;
  }, []);

  // Shows the picture where the plan would show `place`.
  const placePicture = useCallback((place: ViewPlace) => {
    const { picture } = motion.current;
    if (picture === null) return;
    const { scale, x, y } = pictureTransform(
      picture.drawn,
      place,
      picture.box.width,
      picture.box.height,
    );
    // A shift by whole device pixels copies the picture as it is; a shift
    // between pixels would have it resampled on every frame of a pan.
    const ratio = window.devicePixelRatio || 1;
    const snap = (value: number) => (scale === 1 ? Math.round(value * ratio) / ratio : value);
    picture.canvas.style.transform = `translate(${snap(x)}px, ${snap(y)}px) scale(${scale})`;
  }, []);

  // A finished picture takes the place of the one shown; while the hand
  // moves the plan it is shown at once, where the plan is now.
  const adopt = useCallback(
    (picture: Picture) => {
      const state = motion.current;
      const old = state.picture;
      state.picture = picture;
      state.current = true;
      const { canvas, box } = picture;
      canvas.style.left = `${-box.marginX}px`;
      canvas.style.top = `${-box.marginY}px`;
      canvas.style.transformOrigin = `${box.marginX + box.width / 2}px ${box.marginY + box.height / 2}px`;
      if (state.live !== null) placePicture(state.live);
      canvas.dataset.front = "";
      if (old !== null && old.canvas !== canvas) {
        delete old.canvas.dataset.front;
        old.canvas.style.transform = "";
      }
    },
    [placePicture],
  );

  // Starts the next picture of the plan as the SVG draws it now, or at the
  // view `at` moved there, in the canvas that is not shown.
  const startJob = useCallback(
    (at?: ViewPlace) => {
      const state = motion.current;
      dropJob();
      const element = svg.current;
      const canvas = state.picture?.canvas === canvasA.current ? canvasB.current : canvasA.current;
      if (element === null || canvas === null) return false;
      const drawn = drawnView.current;
      const to = at ?? { zoom: drawn.zoom, center: drawn.center };
      let move: PlanMove | undefined;
      if (at !== undefined) {
        const { width, height } = element.getBoundingClientRect();
        move = pictureTransform(drawn, at, width, height);
      }
      const job = startPlanPicture(element, canvas, pictureMargin, move);
      if (job === null) return false;
      state.job = { picture: { canvas, drawn: to, box: job.box }, job };
      return true;
    },
    [dropJob],
  );

  // Paints the rest of the next picture now and shows it.
  const finishJob = useCallback(() => {
    const state = motion.current;
    const pending = state.job;
    if (pending === null) return false;
    pending.job.paint(Number.POSITIVE_INFINITY);
    dropJob();
    adopt(pending.picture);
    return true;
  }, [adopt, dropJob]);

  // Paints the next picture a slice at a time, from now or from the next
  // frame, one slice per frame: the window draws each frame between two
  // slices, at rest as well as while the hand moves the plan.
  const paintSlices = useCallback(
    (from: "now" | "next frame") => {
      const state = motion.current;
      const slice = () => {
        state.jobFrame = 0;
        const pending = state.job;
        if (pending === null) return;
        // Wheel notches gathered since the last frame zoom the picture in this one.
        const budget =
          state.live === null ? restSliceMs : state.notches !== 0 ? zoomSliceMs : liveSliceMs;
        if (pending.job.paint(budget)) {
          state.job = null;
          adopt(pending.picture);
        } else {
          state.jobFrame = requestAnimationFrame(slice);
        }
      };
      if (from === "now") slice();
      else state.jobFrame = requestAnimationFrame(slice);
    },
    [adopt],
  );

  // At rest, the picture the next gesture starts with is painted in slices
  // soon after the plan last changed, so that no frame of the gesture waits
  // for it.
  const prepare = useCallback(() => {
    const state = motion.current;
    if (!canPaintPicture() || state.live !== null || state.current) return;
    dropJob();
    state.jobTimer = setTimeout(() => {
      state.jobTimer = undefined;
      if (startJob()) paintSlices("now");
    }, restDelayMs);
  }, [dropJob, paintSlices, startJob]);

  // The plan's look changed: the picture no longer shows it.
  const invalidate = useCallback(() => {
    const state = motion.current;
    state.current = false;
    dropJob();
    prepare();
  }, [dropJob, prepare]);

  // Every render may change what the plan shows, so the picture of it is
  // painted again before it next stands in for the plan.
  useLayoutEffect(() => {
    const state = motion.current;
    const before = drawnView.current;
    drawnView.current = view;
    // A view set by a key or a button while the hand moved the plan (FIT
    // PARK in the middle of a wheel turn) wins: the gesture ends without
    // giving the screen its own view.
    if (
      state.live !== null &&
      !state.committing &&
      (before.zoom !== view.zoom ||
        before.center.x !== view.center.x ||
        before.center.y !== view.center.y)
    ) {
      cancelAnimationFrame(state.frame);
      clearTimeout(state.settle);
      clearTimeout(state.holdTimer);
      state.frame = 0;
      state.dx = 0;
      state.dy = 0;
      state.notches = 0;
      state.live = null;
      if (pictureFrame.current !== null) delete pictureFrame.current.dataset.shown;
      onLive(null);
    }
    invalidate();
  });

  // A picture that shows the plan as it is now, in the box the plan has
  // now: the one painted at rest, finished now if need be, or a new one.
  const readyPicture = useCallback(() => {
    const state = motion.current;
    const element = svg.current;
    if (element === null) return false;
    const box = element.getBoundingClientRect();
    const fits = (candidate: PictureBox) =>
      candidate.left === box.left &&
      candidate.top === box.top &&
      candidate.width === box.width &&
      candidate.height === box.height;
    if (state.current && state.picture !== null && fits(state.picture.box)) return true;
    if (state.job === null || !fits(state.job.picture.box)) {
      if (!startJob()) return false;
    }
    return finishJob();
  }, [finishJob, startJob]);

  // The screen takes the view at once, so that the plan is drawn at it
  // before this returns.
  const commit = useCallback(
    (place: ViewPlace) => {
      const state = motion.current;
      state.committing = true;
      try {
        flushSync(() => onCommit(place));
      } finally {
        state.committing = false;
      }
    },
    [onCommit],
  );

  // The plan takes the shown view and draws itself again; the picture goes.
  const settle = useCallback(() => {
    const state = motion.current;
    clearTimeout(state.settle);
    state.settle = undefined;
    clearTimeout(state.holdTimer);
    const live = state.live;
    if (live === null) return;
    commit(live);
    state.live = null;
    if (pictureFrame.current !== null) delete pictureFrame.current.dataset.shown;
    if (state.picture !== null) state.picture.canvas.style.transform = "";
    onLive(null);
    // The plan drawn at its new view is pictured for the next gesture.
    prepare();
  }, [commit, onLive, prepare]);

  // Starts the next picture of a moving plan that shows `place`, ahead of
  // the hand where the picture painted there still shows `place`. The plan
  // as it lies is moved there; only where the plan shows other things at the
  // view ahead (labels, inner details) is it drawn there first, out of sight
  // under the picture, which lays the whole plan out again.
  const startAhead = useCallback(
    (shown: Picture, place: ViewPlace) => {
      const candidate = pictureAhead(
        shown.drawn,
        place,
        pictureZoomAhead,
        pictureMargin * pictureEarly,
      );
      const ahead = serves({ ...shown, drawn: candidate }, place, false) ? candidate : place;
      if (samePlanLook(drawnView.current.zoom, ahead.zoom)) return startJob(ahead);
      commit(ahead);
      return startJob();
    },
    [commit, startJob],
  );

  // The hand holds the plan still: a picture painted at another view than
  // the one shown is painted again at the shown view, a slice per frame.
  const hold = useCallback(() => {
    const state = motion.current;
    const paintHeld = () => {
      state.holdTimer = undefined;
      const live = state.live;
      const shown = state.picture;
      // Only a pressed button holds the plan: a wheel turn settles soon after
      // its last notch, and the plan is drawn at rest then.
      if (live === null || shown === null || drag.current === null) return;
      // A picture still being painted is awaited: it may be the held view's.
      if (state.job !== null) {
        state.holdTimer = setTimeout(paintHeld, holdMs);
        return;
      }
      const { drawn } = shown;
      if (
        drawn.zoom === live.zoom &&
        drawn.center.x === live.center.x &&
        drawn.center.y === live.center.y
      ) {
        return;
      }
      commit(live);
      if (startJob()) paintSlices("now");
    };
    paintHeld();
  }, [commit, paintSlices, startJob]);

  // One frame's worth of input becomes one new view.
  const step = useCallback(() => {
    const state = motion.current;
    state.frame = 0;
    const { dx, dy, notches } = state;
    state.dx = 0;
    state.dy = 0;
    state.notches = 0;
    const base: SiteMapView = { ...drawnView.current, ...state.live };
    const zoomed = notches === 0 ? base : wheelZoom(base, notches);
    const next = dx === 0 && dy === 0 ? zoomed : panBy(zoomed, dx, dy);
    if (
      next.zoom === base.zoom &&
      next.center.x === base.center.x &&
      next.center.y === base.center.y
    ) {
      return;
    }
    const place = { zoom: next.zoom, center: next.center };
    // Leaving the map and coming back shows the view as the hand left it.
    storeView(next);
    if (!canPaintPicture()) {
      // Without a picture the plan itself follows the hand, drawn at once so
      // that the next frame starts from it.
      commit(place);
      return;
    }
    if (state.live === null) {
      if (!readyPicture()) {
        commit(place);
        return;
      }
      if (pictureFrame.current !== null) pictureFrame.current.dataset.shown = "";
    }
    state.live = place;
    const shown = state.picture;
    if (shown !== null && !serves(shown, place, false)) {
      // The next picture, begun nearer the view, is finished now; failing
      // that, one ahead of the hand is painted at once.
      const next = state.job?.picture;
      if (next === undefined || !serves(next, place, false) || !finishJob()) {
        if (startAhead(shown, place)) finishJob();
      }
    } else if (shown !== null && state.job === null && !serves(shown, place, true)) {
      // The picture ahead of the hand is painted a slice per frame while
      // this one goes on serving.
      if (startAhead(shown, place)) paintSlices("next frame");
    }
    placePicture(place);
    onLive(place);
    clearTimeout(state.holdTimer);
    state.holdTimer = setTimeout(hold, holdMs);
  }, [commit, finishJob, hold, onLive, paintSlices, placePicture, readyPicture, startAhead]);

  const move = useCallback(
    (dx: number, dy: number, notches: number) => {
      const state = motion.current;
      state.dx += dx;
      state.dy += dy;
      state.notches += notches;
      if (state.frame === 0) state.frame = requestAnimationFrame(step);
    },
    [step],
  );

  // The last frame's input is applied at once and the view settles.
  const finish = useCallback(() => {
    const state = motion.current;
    if (state.frame !== 0) {
      cancelAnimationFrame(state.frame);
      step();
    }
    settle();
  }, [settle, step]);

  useEffect(() => {
    const state = motion.current;
    return () => {
      cancelAnimationFrame(state.frame);
      clearTimeout(state.settle);
      clearTimeout(state.holdTimer);
      dropJob();
      // The plan as it lies is not the view the hand left.
      if (state.live !== null) storeView({ ...drawnView.current, ...state.live });
    };
  }, [dropJob]);

  useEffect(() => {
    const element = svg.current;
    if (element === null) return;
    // A passive listener could not keep the page from scrolling.
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const notches = wheelNotches(event.deltaY, event.deltaMode);
      if (notches === 0) return;
      move(0, 0, notches);
      const state = motion.current;
      clearTimeout(state.settle);
      state.settle = setTimeout(() => {
        state.settle = undefined;
        if (drag.current === null) finish();
      }, wheelSettleMs);
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, [move, finish]);

  const onPointerDown = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (event.button !== 0) return;
    const target = event.target as Element;
    if (target.closest('[data-hit="structure"], [data-hit="marker"]') !== null) return;
    delete event.currentTarget.dataset.dragged;
    drag.current = {
      id: event.pointerId,
      x: event.clientX,
      y: event.clientY,
      moved: false,
      height: event.currentTarget.getBoundingClientRect().height,
    };
  };

  const onPointerMove = (event: ReactPointerEvent<SVGSVGElement>) => {
    const current = drag.current;
    if (current === null || current.id !== event.pointerId) return;
    const dx = event.clientX - current.x;
    const dy = event.clientY - current.y;
    if (!current.moved) {
      if (Math.hypot(dx, dy) <= dragThreshold) return;
      current.moved = true;
      event.currentTarget.dataset.dragged = "1";
      try {
        event.currentTarget.setPointerCapture(event.pointerId);
      } catch {
        // A pointer that has already gone cannot be captured; the drag goes
        // on for as long as its moves reach the plan.
      }
    }
    current.x = event.clientX;
    current.y = event.clientY;
    // The plan follows the pointer: moving right shows what lies further
    // west, at the scale of the zoom shown now.
    const shownZoom = motion.current.live?.zoom ?? zoom;
    const scale = dragMetresPerPixel(shownZoom, current.height);
    move(-dx * scale, -dy * scale, 0);
  };

  // A district's outline glows under the pointer by the stylesheet alone,
  // without a render: the picture is painted again when that district changes.
  const hover = (district: Element | null) => {
    if (district === motion.current.hovered) return;
    motion.current.hovered = district;
    invalidate();
  };
  const onPointerOver = (event: ReactPointerEvent<SVGSVGElement>) =>
    hover((event.target as Element).closest('[data-hit="district"]'));
  const onPointerLeave = () => hover(null);

  const endDrag = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (drag.current?.id !== event.pointerId) return;
    const moved = drag.current.moved;
    drag.current = null;
    // A wheel turned while the button was held waits for the release to
    // settle, even when the pointer did not move.
    if (moved || motion.current.live !== null) finish();
  };

  return (
    <>
      {/* The plan's title is read with it, but kept out of an SVG title
          element: the engine shows that as a large tooltip wherever the
          pointer rests on the plan. */}
      <p id={titleId} className="tm-sr-only">
        Tormvale technopark map, 200 by 400 metres, divided into eight districts
      </p>
      <div ref={pictureFrame} className="tm-plan-frame" aria-hidden="true">
        <canvas ref={canvasA} className="tm-plan-picture" />
        <canvas ref={canvasB} className="tm-plan-picture" />
      </div>
      <svg
        ref={svg}
        className={`tm-svg${showsLabels(zoom) ? "" : " is-close"}`}
        viewBox={viewBox(view)}
        style={{ "--tm-marker-scale": markerScale(zoom) } as CSSProperties}
        preserveAspectRatio="xMidYMid meet"
        tabIndex={0}
        role="application"
        aria-label="Interactive technopark map"
        aria-describedby={`${titleId} ${descriptionId}`}
        onKeyDown={onKey}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onPointerOver={onPointerOver}
        onPointerLeave={onPointerLeave}
        onFocus={invalidate}
        onBlur={invalidate}
      >
        <rect className="tm-ground" x={4} y={4} width={192} height={392} />
        <path className="tm-grid" d={gridPath} />
        <Districts activeId={view.districtId} onDistrict={onDistrict} />
        {layers.roads && <Roads />}
        {showsLabels(zoom) && <Labels zoom={zoom} roads={layers.roads} />}
        <g className="tm-structures">
          {siteBuildings.map((building) =>
            layers.buildings || building.id === view.buildingId ? (
              <Structure
                key={building.id}
                building={building}
                details={showsInnerDetails(zoom)}
                selected={building.id === view.buildingId}
                onStructure={onStructure}
                onHot={onHot}
              />
            ) : null,
          )}
        </g>
        {routeTarget !== null && marker !== undefined && (
          <Route marker={marker} building={routeTarget} zoom={zoom} />
        )}
        {layers.tessirod &&
          robotMarkers.map((robot) => (
            <Robot key={robot.id} marker={robot} zoom={zoom} onMarker={onMarker} />
          ))}
        {siteBuildings
          .filter(
            (building) =>
              (building.id === hotId && layers.buildings) || building.id === view.buildingId,
          )
          .map((building) => (
            <StructureTooltip key={building.id} building={building} />
          ))}
        <g className="tm-scale" aria-hidden="true">
          <path className="tm-scale-bar" d="M12 386 H62 M12 384 V388 M62 384 V388" />
          <text x={12} y={382} data-size-power={0} fontSize={4 * markerScale(zoom) * 1.4}>
            0
          </text>
          <text
            x={62}
            y={382}
            textAnchor="end"
            data-size-power={0}
            fontSize={4 * markerScale(zoom) * 1.4}
          >
            50 M
          </text>
        </g>
        <rect className="tm-frame" x={4} y={4} width={192} height={392} />
        <path
          className="tm-corners"
          d="M4 14 V4 H14 M186 4 H196 V14 M196 386 V396 H186 M14 396 H4 V386"
        />
      </svg>
    </>
  );
}
