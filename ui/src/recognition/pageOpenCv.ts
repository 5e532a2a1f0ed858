// OpenCV's WebAssembly module as the page keeps it: compiled once for every
// recognition worker of the page, which only instantiates it
// (openCvHandOver.ts). The compile is prepared at a quiet moment as soon as
// the control screen has the robot's video element, before the video
// plays: on a small machine it takes a fraction of a second then, but
// seconds once the robot's video runs beside it, and a first scan pressed
// as soon as the picture shows would wait for it.

import openCvWasmUrl from "virtual:opencv-wasm-url";
import { compiledOnce, compileFrom } from "./openCvHandOver";

export { openCvWasmUrl };

/** The page's one compile of the module; a compile that failed is tried again by the next call. */
export const pageOpenCv = compiledOnce(() => compileFrom(openCvWasmUrl));

/** The longest the preparation waits for an idle moment of the page. */
const prepareIdleLimitMs = 3_000;

/** Starts the page's compile at an idle moment, unless it has started already. */
export function prepareOpenCv(): void {
  const compile = () => void pageOpenCv();
  if (typeof requestIdleCallback === "function")
    requestIdleCallback(compile, { timeout: prepareIdleLimitMs });
  else setTimeout(compile, 0);
}
