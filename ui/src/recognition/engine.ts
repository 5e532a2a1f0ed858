// The recognition engine: it finds candidate quads in a frame with OpenCV,
// rectifies each to a 64 x 64 patch, asks the templates which badge it
// shows, refines the promising ones by a local search, and in track mode
// looks again only near the badges of the previous answer.

import {
  boxArea,
  boxOverlap,
  centroid,
  hasBadgeSides,
  homography,
  applyHomography,
  insideFrame,
  orderCorners,
  quadKey,
  scaleShift,
  sideRange,
  turnsWell,
} from "./geometry";
import { contourWords, type CvMat, type OpenCv } from "./openCv";
import { buildTemplates, isAccepted, matchPatch, type TemplateStore } from "./templates";
import type {
  DetectedMatch,
  FrameRecord,
  Match,
  MarquelleCatalog,
  Observation,
  Point,
  Quad,
} from "./types";

export const invalidFrame = "Invalid video frame.";

/** Sample sides the engine takes. */
export const minSampleSide = 16;
export const maxSampleSide = 1280;

/** Identify mode's time limits after detection began. */
export const firstPassMs = 1200;
export const evaluateMs = 1800;

const maxQuads = 256;
const maxContours = 5000;
const maxLandmarks = 48;
const maxRefined = 8;
const maxMatches = 4;
const maxTracks = 4;
/**
 * The refinement's moves of single corners, as fractions of the badge's
 * width or height: a coarse step, then a fine one from the best after it.
 */
const cornerSteps = [0.025, 0.012] as const;
/** Identify mode refines the regions whose match scores from this up to `refineTo`. */
const refineFrom = 0.52;
const refineTo = 0.96;

/** A quad and what its rectified patch matched. */
export interface QuadMatch {
  corners: Quad;
  match: Match;
}

export interface Detection {
  matches: DetectedMatch[];
  candidates: number;
}

type Clock = () => number;

/** The artwork's corners in its own pixels, in corner order. */
const artworkCorners: Quad = [
  { x: 0, y: 0 },
  { x: 63, y: 0 },
  { x: 63, y: 63 },
  { x: 0, y: 63 },
];

/** Mats made while one operation runs, released together on every path. */
class MatScope {
  private readonly owned: { delete(): void }[] = [];

  keep<T extends { delete(): void }>(mat: T): T {
    this.owned.push(mat);
    return mat;
  }

  release(): void {
    for (const mat of this.owned.splice(0)) mat.delete();
  }
}

/** The points of an integer point matrix (a contour or its approximation). */
function intPoints(mat: CvMat): Point[] {
  const points: Point[] = [];
  const data = mat.data32S;
  for (let i = 0; i < mat.rows; i += 1) points.push({ x: data[i * 2]!, y: data[i * 2 + 1]! });
  return points;
}

/**
 * What rectifying one quad needs besides its transform: made once per
 * frame (a frame rectifies hundreds of quads) and released with the frame.
 */
interface RectifyScratch {
  from: CvMat;
  to: CvMat;
  patch: CvMat;
  size: unknown;
  border: unknown;
}

/**
 * The signed area of the closed polygon of `count` integer points (x, y
 * pairs in `data` from index `from`), by the shoelace sum from the last
 * point round to it. Every product and partial sum of pixel coordinates is
 * an integer well inside a double's exact range, so its magnitude is
 * OpenCV's contourArea of the same contour to the last bit, without a call
 * into the runtime.
 */
export function contourArea(data: Int32Array, count: number, from = 0): number {
  if (count < 3) return 0;
  let sum = 0;
  let px = data[from + (count - 1) * 2]!;
  let py = data[from + (count - 1) * 2 + 1]!;
  for (let i = 0; i < count; i += 1) {
    const x = data[from + i * 2]!;
    const y = data[from + i * 2 + 1]!;
    sum += px * y - py * x;
    px = x;
    py = y;
  }
  return sum * 0.5;
}

/** Per frame: the sample, its size, the keys seen, the count of candidates and the clock. */
interface FrameContext {
  image: CvMat;
  scratch: RectifyScratch;
  width: number;
  height: number;
  identify: boolean;
  t0: number;
  seen: Set<string>;
  candidates: number;
}

export class RecognitionEngine {
  private templates: TemplateStore = buildTemplates([]);
  private landmarks: Quad[] = [];

  /**
   * `match` matches a rectified patch against the templates, told below
   * which score its answer is of no use (tests hand in a matching that
   * ignores that, to hold the engine's answers to it).
   */
  constructor(
    private readonly cv: OpenCv,
    private readonly now: Clock = () => performance.now(),
    private readonly match: (
      patch: Uint8Array,
      templates: TemplateStore,
      floor?: number,
    ) => Match | null = matchPatch,
  ) {}

  get templateCount(): number {
    return this.templates.count;
  }

  get landmarkCount(): number {
    return this.landmarks.length;
  }

  /** Makes the templates and the landmarks of a catalogue; both replace the previous ones. */
  setCatalog(catalog: MarquelleCatalog): void {
    const templates = buildTemplates(catalog.items);
    const landmarks = this.extractLandmarks(catalog);
    this.templates = templates;
    this.landmarks = landmarks;
  }

  /**
   * Inner regions of the artworks that are quads: each palette entry's
   * outer contours of a moderate size, away from the edges, whose hull
   * simplifies to four corners. Used to place a whole badge from a region
   * found inside it.
   */
  private extractLandmarks(catalog: MarquelleCatalog): Quad[] {
    const { cv } = this;
    const landmarks: Quad[] = [];
    const seen = new Set<string>();
    const scope = new MatScope();
    try {
      for (const item of catalog.items) {
        for (let entry = 0; entry < item.palette.length; entry += 1) {
          if (landmarks.length >= maxLandmarks) return landmarks;
          const mask = scope.keep(new cv.Mat(64, 64, cv.CV_8UC1));
          for (let i = 0; i < 4096; i += 1) mask.data[i] = item.pixels[i] === entry ? 255 : 0;
          const contours = scope.keep(new cv.MatVector());
          const hierarchy = scope.keep(new cv.Mat());
          cv.findContours(mask, contours, hierarchy, cv.RETR_EXTERNAL, cv.CHAIN_APPROX_SIMPLE);
          for (let c = 0; c < contours.size(); c += 1) {
            if (landmarks.length >= maxLandmarks) return landmarks;
            const contour = scope.keep(contours.get(c));
            const area = Math.abs(cv.contourArea(contour));
            if (area < 100 || area > 2500) continue;
            const box = cv.boundingRect(contour);
            if (box.x < 2 || box.y < 2 || box.x + box.width > 62 || box.y + box.height > 62)
              continue;
            const hull = scope.keep(new cv.Mat());
            cv.convexHull(contour, hull, false, true);
            const approx = scope.keep(new cv.Mat());
            cv.approxPolyDP(hull, approx, 0.035 * cv.arcLength(hull, true), true);
            if (approx.rows !== 4) continue;
            const corners = orderCorners(intPoints(approx));
            if (corners === null) continue;
            const key = corners
              .map((p) => `${Math.round(p.x / 2)},${Math.round(p.y / 2)}`)
              .join(";");
            if (seen.has(key)) continue;
            seen.add(key);
            landmarks.push(corners);
          }
        }
      }
      return landmarks;
    } finally {
      scope.release();
    }
  }

  /** The badges in `frame`; in track mode only near `tracks`. */
  detect(frame: FrameRecord, tracks?: readonly Observation[]): Detection {
    const t0 = this.now();
    const none: Detection = { matches: [], candidates: 0 };
    if (this.templates.count === 0) return none;
    if (tracks !== undefined && tracks.length === 0) return none;
    const { sampleWidth: width, sampleHeight: height } = frame;
    const validSide = (side: number) =>
      Number.isInteger(side) && side >= minSampleSide && side <= maxSampleSide;
    if (
      !validSide(width) ||
      !validSide(height) ||
      !(frame.rgba instanceof ArrayBuffer) ||
      frame.rgba.byteLength !== width * height * 4
    ) {
      throw new Error(invalidFrame);
    }
    const { cv } = this;
    const scope = new MatScope();
    try {
      const image = scope.keep(new cv.Mat(height, width, cv.CV_8UC4));
      image.data.set(new Uint8Array(frame.rgba));
      const context: FrameContext = {
        image,
        scratch: this.rectifyScratch(scope),
        width,
        height,
        identify: tracks === undefined,
        t0,
        seen: new Set(),
        candidates: 0,
      };
      const found =
        tracks === undefined ? this.identifyPass(context, scope) : this.trackPass(context, tracks);
      return { matches: this.select(found, width, height), candidates: context.candidates };
    } finally {
      scope.release();
    }
  }

  private identifyPass(context: FrameContext, scope: MatScope): QuadMatch[] {
    const { cv } = this;
    const grey = scope.keep(new cv.Mat());
    cv.cvtColor(context.image, grey, cv.COLOR_RGBA2GRAY);
    cv.GaussianBlur(grey, grey, new cv.Size(3, 3), 0, 0, cv.BORDER_DEFAULT);
    const elapsed = () => this.now() - context.t0;
    // Quads listed after the last moment an evaluation may start would
    // never be evaluated: the listing stops there too.
    const quads = this.findQuads(grey, context.width, context.height, () => elapsed() > evaluateMs);
    const evaluate = (corners: readonly Point[], floor?: number) =>
      this.evaluateQuad(context, corners, floor);
    // A match of the first passes scoring below the refinement's range is
    // never refined nor accepted, and leaves the order of the others
    // alone: such patches may go unmatched.
    const collected: QuadMatch[] = [];
    for (const quad of quads) {
      const result = evaluate(quad, refineFrom);
      if (result) collected.push(result);
      if (elapsed() > firstPassMs) break;
    }

    if (!collected.some((q) => isAccepted(q.match))) {
      landmarkPass: for (const quad of quads) {
        if (elapsed() > firstPassMs) break;
        const sides = sideRange(quad);
        if (sides.longest > 1.5 * sides.shortest) continue;
        for (const landmark of this.landmarks) {
          for (let r = 0; r < 4; r += 1) {
            const outline = projectLandmark(landmark, quad, r);
            if (outline === null) continue;
            const c = centroid(outline);
            for (const s of [0.8, 0.9, 1, 1.1]) {
              const result = evaluate(scaleShift(outline, c, s), refineFrom);
              if (result) collected.push(result);
            }
            if (context.identify && elapsed() > evaluateMs) break landmarkPass;
          }
        }
      }
    }

    const found = collected.filter((q) => isAccepted(q.match));
    const refined: Quad[] = [];
    const ranked = [...collected].sort((a, b) => b.match.score - a.match.score);
    for (const candidate of ranked) {
      if (refined.length >= maxRefined || elapsed() > evaluateMs) break;
      if (candidate.match.score < refineFrom || candidate.match.score > refineTo) continue;
      if (refined.some((region) => boxOverlap(region, candidate.corners) > 0.65)) continue;
      refined.push(candidate.corners);
      const result = this.refine(candidate.corners, candidate, evaluate, false);
      if (result) found.push(result);
    }
    return found;
  }

  private trackPass(context: FrameContext, tracks: readonly Observation[]): QuadMatch[] {
    const evaluate = (corners: readonly Point[], floor?: number) =>
      this.evaluateQuad(context, corners, floor);
    const found: QuadMatch[] = [];
    for (const track of tracks.slice(0, maxTracks)) {
      const corners = track.corners.map((p) => ({
        x: p.x * context.width,
        y: p.y * context.height,
      })) as Quad;
      const result = this.refine(corners, evaluate(corners), evaluate, true);
      if (
        result &&
        result.match.id === track.marquelleId &&
        result.match.version === track.artworkVersion
      )
        found.push(result);
    }
    return found;
  }

  /** The accepted matches by score, without near-duplicates, at most four, in frame fractions. */
  private select(found: QuadMatch[], width: number, height: number): DetectedMatch[] {
    const kept: DetectedMatch[] = [];
    const accepted = found
      .filter((q) => isAccepted(q.match))
      .sort((a, b) => b.match.score - a.match.score);
    for (const q of accepted) {
      const corners = q.corners.map((p) => ({ x: p.x / width, y: p.y / height })) as Quad;
      if (kept.some((k) => boxOverlap(k.corners, corners) > 0.45)) continue;
      kept.push({
        corners,
        marquelleId: q.match.id,
        artworkVersion: q.match.version,
        matchScore: q.match.score,
      });
      if (kept.length >= maxMatches) break;
    }
    return kept;
  }

  /**
   * Candidate quads of the blurred grey frame from up to twelve
   * black-and-white passes; `late`, when given, ends the listing early
   * (checked before each pass and every 64 contours).
   */
  findQuads(grey: CvMat, width: number, height: number, late?: () => boolean): Quad[] {
    const { cv } = this;
    const listed: Quad[] = [];
    const scope = new MatScope();
    const offer = (points: readonly Point[]) => {
      const quad = orderCorners(points);
      if (quad === null || !hasBadgeSides(quad) || !insideFrame(quad, width, height)) return;
      if (listed.some((other) => boxOverlap(other, quad) > 0.97)) return;
      listed.push(quad);
    };
    try {
      const equalized = scope.keep(new cv.Mat());
      cv.equalizeHist(grey, equalized);
      const kernel = scope.keep(cv.matFromArray(3, 3, cv.CV_8U, [1, 1, 1, 1, 1, 1, 1, 1, 1]));
      const passes: ((out: CvMat) => void)[] = [
        (out) => {
          cv.Canny(grey, out, 15, 45);
          cv.morphologyEx(out, out, cv.MORPH_CLOSE, kernel);
        },
        (out) => {
          cv.Canny(equalized, out, 40, 100);
          cv.morphologyEx(out, out, cv.MORPH_CLOSE, kernel);
        },
        (out) => cv.threshold(grey, out, 0, 255, cv.THRESH_BINARY | cv.THRESH_OTSU),
        (out) =>
          cv.adaptiveThreshold(
            grey,
            out,
            255,
            cv.ADAPTIVE_THRESH_GAUSSIAN_C,
            cv.THRESH_BINARY_INV,
            31,
            4,
          ),
        ...[16, 24, 32, 48, 64, 96, 144, 192].map(
          (t) => (out: CvMat) => cv.threshold(grey, out, t, 255, cv.THRESH_BINARY),
        ),
      ];
      const maxArea = 0.8 * width * height;
      listing: for (const pass of passes) {
        if (listed.length >= maxQuads || late?.()) break;
        const passScope = new MatScope();
        try {
          const bw = passScope.keep(new cv.Mat());
          pass(bw);
          const contours = passScope.keep(new cv.MatVector());
          const hierarchy = passScope.keep(new cv.Mat());
          cv.findContours(bw, contours, hierarchy, cv.RETR_LIST, cv.CHAIN_APPROX_SIMPLE);
          const count = Math.min(contours.size(), maxContours);
          // Most contours of a noisy frame are specks: each is dropped by
          // its area, read from its points where they lie in the runtime's
          // memory (or, when that cannot be read, from a matrix of its own,
          // released at once).
          const inMemory = contourWords(cv, contours);
          const areaOf = (index: number): number => {
            if (inMemory !== null)
              return contourArea(inMemory.words(), inMemory.rows(index), inMemory.pointsAt(index));
            const contour = contours.get(index);
            try {
              return contourArea(contour.data32S, contour.rows);
            } finally {
              contour.delete();
            }
          };
          const hull = passScope.keep(new cv.Mat());
          const approx = passScope.keep(new cv.Mat());
          for (let i = 0; i < count && listed.length < maxQuads; i += 1) {
            if ((i & 63) === 63 && late?.()) break listing;
            const area = Math.abs(areaOf(i));
            if (area < 400 || area > maxArea) continue;
            const contour = contours.get(i);
            try {
              cv.convexHull(contour, hull, false, true);
              const perimeter = cv.arcLength(hull, true);
              for (const factor of [0.025, 0.055]) {
                cv.approxPolyDP(hull, approx, factor * perimeter, true);
                if (approx.rows !== 4) continue;
                const quad = orderCorners(intPoints(approx));
                if (quad !== null && area / Math.max(1e-9, boxArea(quad)) >= 0.45) offer(quad);
              }
              const rect = cv.minAreaRect(contour);
              if (area / Math.max(1e-9, rect.size.width * rect.size.height) >= 0.7) {
                offer(cv.RotatedRect.points(rect));
              }
            } finally {
              contour.delete();
            }
          }
        } finally {
          passScope.release();
        }
      }
      return listed.slice(0, maxQuads);
    } finally {
      scope.release();
    }
  }

  /**
   * The match of one quad, or null: out of bounds, badly shaped, already
   * tried, or no match (or none scoring at least `floor`).
   */
  private evaluateQuad(
    context: FrameContext,
    points: readonly Point[],
    floor?: number,
  ): QuadMatch | null {
    if (context.identify && this.now() - context.t0 > evaluateMs) return null;
    const corners = orderCorners(points);
    if (corners === null) return null;
    if (!insideFrame(corners, context.width, context.height) || !hasBadgeSides(corners))
      return null;
    if (!turnsWell(corners)) return null;
    const key = quadKey(corners);
    if (context.seen.has(key)) return null;
    context.seen.add(key);
    context.candidates += 1;
    const match = this.match(
      this.warp(context.image, corners, context.scratch),
      this.templates,
      floor,
    );
    return match === null ? null : { corners, match };
  }

  /** The 64 x 64 RGBA patch that the quad `corners` of `image` shows. */
  rectify(image: CvMat, corners: Quad): Uint8Array {
    const scope = new MatScope();
    try {
      return this.warp(image, corners, this.rectifyScratch(scope)).slice();
    } finally {
      scope.release();
    }
  }

  /** The scratch of `warp`, its matrices kept by `scope`. */
  private rectifyScratch(scope: MatScope): RectifyScratch {
    const { cv } = this;
    return {
      from: scope.keep(cv.matFromArray(4, 1, cv.CV_32FC2, [0, 0, 0, 0, 0, 0, 0, 0])),
      to: scope.keep(
        cv.matFromArray(
          4,
          1,
          cv.CV_32FC2,
          artworkCorners.flatMap((p) => [p.x, p.y]),
        ),
      ),
      patch: scope.keep(new cv.Mat(64, 64, cv.CV_8UC4)),
      size: new cv.Size(64, 64),
      border: new cv.Scalar(),
    };
  }

  /**
   * Warps the quad `corners` of `image` into the scratch's patch and
   * returns a view of its pixels, valid until the next warp with that
   * scratch.
   */
  private warp(image: CvMat, corners: Quad, scratch: RectifyScratch): Uint8Array {
    const { cv } = this;
    const from = scratch.from.data32F;
    corners.forEach((p, i) => {
      from[i * 2] = p.x;
      from[i * 2 + 1] = p.y;
    });
    const transform = cv.getPerspectiveTransform(scratch.from, scratch.to);
    try {
      cv.warpPerspective(
        image,
        scratch.patch,
        transform,
        scratch.size,
        cv.INTER_LINEAR,
        cv.BORDER_REPLICATE,
        scratch.border,
      );
    } finally {
      transform.delete();
    }
    return scratch.patch.data;
  }

  /**
   * A local search around `corners` for a better match than `current`: a
   * grid of scales and shifts, then small moves of the whole quad
   * (tracking) or of single corners (broad). Tracking moves single corners
   * too while its best is no clear match: a badge that turns or tilts
   * changes the shape of its outline, which moves of the whole quad cannot
   * follow, and its score would fade frame by frame until it was lost in
   * plain view.
   */
  refine(
    corners: Quad,
    current: QuadMatch | null,
    evaluate: (points: readonly Point[], floor?: number) => QuadMatch | null,
    tracking: boolean,
  ): QuadMatch | null {
    const [c0, c1, c2, c3] = corners;
    const w = (c1.x - c0.x + (c2.x - c3.x)) / 2;
    const h = (c3.y - c0.y + (c2.y - c1.y)) / 2;
    const c = centroid(corners);
    let best = current;
    // A try counts only when it scores above the best so far: below that
    // its patch may go unmatched.
    const attempt = (points: readonly Point[]) => {
      const result = evaluate(points, best === null ? undefined : best.match.score);
      if (result && (best === null || result.match.score > best.match.score)) best = result;
    };
    const clear = (match: QuadMatch | null): boolean =>
      match !== null && isAccepted(match.match) && match.match.score > 0.94;
    /** Moves each corner alone by each step, from the best at that moment. */
    const moveCorners = () => {
      for (const step of cornerSteps) {
        for (let corner = 0; corner < 4; corner += 1) {
          for (const axis of ["x", "y"] as const) {
            const base = best!.corners;
            const amount = step * (axis === "x" ? w : h);
            for (const sign of [-1, 1]) {
              attempt(
                base.map((p, i) =>
                  i !== corner
                    ? p
                    : axis === "x"
                      ? { x: p.x + sign * amount, y: p.y }
                      : { x: p.x, y: p.y + sign * amount },
                ),
              );
            }
          }
        }
      }
    };
    if (tracking && clear(current)) return current;
    const scales = tracking ? [0.94, 1, 1.06] : [0.88, 0.94, 1, 1.06];
    const shifts = [-0.06, 0, 0.06];
    for (const s of scales) {
      for (const dx of shifts) {
        for (const dy of shifts) attempt(scaleShift(corners, c, s, dx * w, dy * h));
      }
    }
    if (tracking) {
      if (best === null) return null;
      for (const step of [0.02, 0.01]) {
        for (const axis of ["x", "y"] as const) {
          const base = best.corners;
          const amount = step * (axis === "x" ? w : h);
          for (const sign of [-1, 1]) {
            attempt(
              base.map((p) =>
                axis === "x"
                  ? { x: p.x + sign * amount, y: p.y }
                  : { x: p.x, y: p.y + sign * amount },
              ),
            );
          }
        }
      }
      if (!clear(best) && best.match.score > 0.65) moveCorners();
      return best;
    }
    if (best === null || best.match.score <= 0.65) return best;
    moveCorners();
    return best;
  }
}

/**
 * The outline of a whole badge when landmark corner i lies on quad corner
 * (i + r) mod 4: the artwork's corners carried by that transform.
 */
export function projectLandmark(landmark: Quad, quad: Quad, r: number): Point[] | null {
  const target = [0, 1, 2, 3].map((i) => quad[(i + r) % 4]!);
  const m = homography(landmark, target);
  if (m === null) return null;
  return artworkCorners.map((p) => applyHomography(m, p));
}
