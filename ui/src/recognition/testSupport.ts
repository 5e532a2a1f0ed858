// Loads OpenCV's runtime once per test file, through Node's own module
// loader, and hands it out wrapped (the runtime object itself is a thenable
// that must never cross a promise).
import { createRequire } from "node:module";
import { startOpenCv, type OpenCvHandle, type OpenCv } from "./openCv";
import type { FrameRecord, MarquelleCatalog } from "./types";
import type { CatalogItem } from "./types";

let loading: Promise<OpenCvHandle> | null = null;

export function loadOpenCv(): Promise<OpenCvHandle> {
  if (loading === null) {
    const require = createRequire(import.meta.url);
    const cv = require("@techstark/opencv-js") as OpenCv;
    loading = startOpenCv(cv);
  }
  return loading;
}

export const revision = "b".repeat(64);

export function catalogOf(items: CatalogItem[]): MarquelleCatalog {
  return { revision, items };
}

/** A frame record for `rgba` of `width` x `height`. */
export function frameRecord(
  rgba: Uint8Array,
  width: number,
  height: number,
  fields: Partial<FrameRecord> = {},
): FrameRecord {
  return {
    streamEpoch: "epoch-1",
    frameId: 1,
    mediaTimeMs: 0,
    capturedAt: 0,
    frameWidth: width,
    frameHeight: height,
    sampleWidth: width,
    sampleHeight: height,
    rgba: rgba.slice().buffer,
    ...fields,
  };
}

/**
 * The runtime with a count of the matrices alive: every matrix that the
 * engine makes or is handed (a contour of a vector, a transform) counts
 * until it is deleted.
 */
export function countingOpenCv(cv: OpenCv): { cv: OpenCv; live: () => number } {
  let live = 0;
  const track = <T extends { delete(): void }>(object: T): T => {
    live += 1;
    const original = object.delete.bind(object);
    object.delete = () => {
      live -= 1;
      original();
    };
    return object;
  };
  const counted = Object.create(cv) as OpenCv & Record<string, unknown>;
  function Mat(...args: unknown[]) {
    return track(new (cv.Mat as unknown as new (...a: unknown[]) => { delete(): void })(...args));
  }
  function MatVector() {
    const vector = track(new cv.MatVector());
    const get = vector.get.bind(vector);
    vector.get = (index: number) => track(get(index));
    return vector;
  }
  Object.assign(counted, {
    Mat,
    MatVector,
    matFromArray: (...args: Parameters<OpenCv["matFromArray"]>) => track(cv.matFromArray(...args)),
    getPerspectiveTransform: (...args: Parameters<OpenCv["getPerspectiveTransform"]>) =>
      track(cv.getPerspectiveTransform(...args)),
  });
  return { cv: counted, live: () => live };
}
