// OpenCV's WebAssembly module as the page keeps it: compiled once for every
// recognition worker of the page, which only instantiates it
// (openCvHandOver.ts). The compile is prepared at a quiet moment as soon as
// the control screen has the robot's video element, before the video
// plays: on a small machine it takes a fraction of a second then, but
// seconds once the robot's video runs beside it, and a first scan pressed
// as soon as the picture shows would wait for it. Once compiled, the
// module is warmed by one worker of its own (warmUp.ts), which an
// operator's scan ends if it is still running.

import openCvWasmUrl from "virtual:opencv-wasm-url";
import { compiledOnce, compileFrom, handingOverOpenCv, type PlainWorker } from "./openCvHandOver";
import type { WorkerLike } from "./visionController";
import { warmUpWorker } from "./warmUp";

export { openCvWasmUrl };

/** The page's one compile of the module; a compile that failed is tried again by the next call. */
export const pageOpenCv = compiledOnce(() => compileFrom(openCvWasmUrl));

/** The longest the preparation waits for an idle moment of the page. */
const prepareIdleLimitMs = 3_000;

/**
 * A recognition worker: the build emits it as an asset of its own and puts
 * its URL here. It gets the page's compiled module before any other message.
 */
export function startVisionWorker(): WorkerLike {
  return handingOverOpenCv(
    new Worker(new URL("./vision.worker.ts", import.meta.url), {
      type: "module",
      name: "marquelle-vision",
    }) as unknown as PlainWorker,
    pageOpenCv(),
    openCvWasmUrl,
  );
}

let warmed = false;
/** Ends the warm-up, for a scan that starts while it runs. */
const warmUpStop = new AbortController();

/** A worker for an operator's scan: the warm-up, if it still runs, ends first. */
export function startScanWorker(): WorkerLike {
  warmUpStop.abort();
  return startVisionWorker();
}

/** Starts the page's compile at an idle moment, unless it has started already, then warms the module once. */
export function prepareOpenCv(): void {
  const compile = () =>
    void pageOpenCv().then((module) => {
      if (module === null || warmed || warmUpStop.signal.aborted) return;
      warmed = true;
      void warmUpWorker(startVisionWorker(), undefined, warmUpStop.signal);
    });
  if (typeof requestIdleCallback === "function")
    requestIdleCallback(compile, { timeout: prepareIdleLimitMs });
  else setTimeout(compile, 0);
}
