// The recognition bench's page side, one script for both engines: it runs
// in Chromium's page and, through the test probe, in the program's window.
// It starts the page's own recognition worker (the built asset), hands it a
// catalogue, and sends it frames as the vision controller does: drawn into
// a canvas, read back, transferred, answered. The frames are made in the
// page from the same seeded generator the tests use (testing/lib/badges.mjs),
// one badge of the catalogue placed by a homography that drifts a little
// from frame to frame over a noisy background.

import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

import { repoRoot, uiDist } from "../../e2e/lib/paths.mjs";

// The generator's module, made into plain declarations for the page: it
// imports nothing, so dropping `export` is all it needs.
const generatorSource = readFileSync(
  path.join(repoRoot, "testing", "lib", "badges.mjs"),
  "utf8",
).replace(/^export /gm, "");

/** The built worker's path, as the page's bundle names it. */
export function workerPath() {
  const name = readdirSync(path.join(uiDist(), "assets")).find((file) =>
    file.startsWith("vision.worker-"),
  );
  if (!name)
    throw new Error("no built recognition worker in ui/dist: run make build");
  return `/assets/${name}`;
}

/** OpenCV's WebAssembly module as the build emits it (gzip-compressed), or null for a build that embeds it. */
export function wasmPath() {
  const name = readdirSync(path.join(uiDist(), "assets")).find(
    (file) =>
      file.startsWith("opencv-") &&
      (file.endsWith(".wasm") || file.endsWith(".wasm.gz")),
  );
  return name ? `/assets/${name}` : null;
}

/**
 * The catalogue sizes the bench runs with: the stand-ins' three, a large
 * one and the most a download takes.
 */
export const catalogSizes = [3, 1025, 4096];
/** The sample sizes the bench runs at. */
export const frameSizes = [
  { width: 640, height: 480 },
  { width: 1280, height: 720 },
];

/**
 * The body of an async page function that makes the frames, starts the
 * worker at `workerPath` with the catalogue and returns `startMs` (worker
 * made to `ready`); it leaves the run on the page for `framesScript`. With
 * `wasmPath` (OpenCV's module as the build emits it) the worker first gets
 * the page's compiled module, as the vision controller hands it over.
 */
export function prepareScript(options) {
  const {
    workerPath,
    wasmPath = null,
    ownCompile = false,
    width,
    height,
    catalogSize,
    trackFrames,
    blankFrames,
  } = options;
  return `
${generatorSource}
const { workerPath, wasmPath, ownCompile, width, height, catalogSize, trackFrames, blankFrames } = ${JSON.stringify({ workerPath, wasmPath, ownCompile, width, height, catalogSize, trackFrames, blankFrames })};
// A badge is confirmed by two consecutive identify frames; a loaded machine
// may need a few more, since identification stops at its time limit.
const identifyFrames = 6;
const items = makeArtworks(catalogSize, { seed: 20261213 });
const shown = items[0];
const catalog = { revision: "b".repeat(64), items };
const source = document.createElement("canvas");
source.width = width;
source.height = height;
const sourceContext = source.getContext("2d");
const sample = document.createElement("canvas");
sample.width = width;
sample.height = height;
const sampleContext = sample.getContext("2d", { willReadFrequently: true });

// Frames are made before the clock runs: making one costs more than detecting it.
const scene = (n, withBadge) => {
  const made = benchScene(n, shown, width, height, withBadge);
  return new ImageData(new Uint8ClampedArray(made.rgba.buffer), width, height);
};
const badgeFrames = Array.from({ length: identifyFrames + trackFrames }, (_, n) => scene(n, true));
const emptyFrames = Array.from({ length: blankFrames }, (_, n) => scene(1000 + n, false));

const worker = new Worker(workerPath, { type: "module", name: "marquelle-vision-bench" });
const answers = [];
let waiting = null;
worker.onmessage = (event) => {
  const resolve = waiting;
  waiting = null;
  resolve?.(event.data);
};
worker.onerror = (event) => {
  const resolve = waiting;
  waiting = null;
  resolve?.({ kind: "error", message: String(event.message ?? "worker error") });
};
const next = (limitMs) =>
  new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ kind: "error", message: "no answer in " + limitMs + " ms" }), limitMs);
    waiting = (message) => {
      clearTimeout(timer);
      resolve(message);
    };
  });

const started = performance.now();
const ready = next(180000);
// As the page does: OpenCV's module is compiled once per page and handed to
// each worker first (or, with ownCompile, each worker compiles it itself).
if (wasmPath !== null) {
  let module = null;
  if (!ownCompile) {
    // The build ships the module gzip-compressed; the page inflates it.
    window.__openCvModule ??= fetch(wasmPath)
      .then((response) =>
        wasmPath.endsWith(".gz")
          ? new Response(response.body.pipeThrough(new DecompressionStream("gzip"))).arrayBuffer()
          : response.arrayBuffer(),
      )
      .then((bytes) => WebAssembly.compile(bytes));
    module = await window.__openCvModule;
  }
  worker.postMessage({ kind: "opencv", module, url: wasmPath });
}
worker.postMessage({ kind: "catalog", catalog });
const first = await ready;
if (first.kind !== "ready") {
  worker.terminate();
  throw new Error("the worker did not start: " + JSON.stringify(first));
}
const startMs = performance.now() - started;

let frameId = 0;
const epoch = "bench-" + Math.random();
const send = async (image, mode) => {
  const capturedAt = performance.now();
  sourceContext.putImageData(image, 0, 0);
  // As the controller samples the video: drawn into its canvas and read back.
  sampleContext.drawImage(source, 0, 0, width, height);
  const rgba = sampleContext.getImageData(0, 0, width, height).data.buffer;
  frameId += 1;
  const frame = { streamEpoch: epoch, frameId, mediaTimeMs: frameId * 200, capturedAt,
    frameWidth: width, frameHeight: height, sampleWidth: width, sampleHeight: height, rgba };
  const answer = next(60000);
  worker.postMessage({ kind: "frame", mode, frame }, [rgba]);
  const message = await answer;
  if (message.kind !== "result") throw new Error(mode + " frame " + frameId + ": " + JSON.stringify(message));
  const roundTripMs = performance.now() - capturedAt;
  answers.push({ mode, roundTripMs, processingMs: message.processingMs,
    found: message.observations.length, candidates: message.candidates, wasmBytes: message.wasmBytes });
  return message;
};

window.__recognitionBench = { worker, send, badgeFrames, emptyFrames, identifyFrames, trackFrames, answers };
return { startMs };`;
}

/**
 * The body of an async page function that sends the prepared run's frames:
 * identify frames until the badge is confirmed, the track frames, then the
 * badge-less identify frames. It returns every answer's figures, whether
 * the badge was identified and the track frame that lost it (or null), the
 * worker's WebAssembly memory after the last, and ends the worker.
 */
export function framesScript() {
  return `
const { worker, send, badgeFrames, emptyFrames, identifyFrames, trackFrames, answers } = window.__recognitionBench;
delete window.__recognitionBench;
try {
  // A loaded machine may not confirm the badge, or may lose it: the run
  // says so and goes on with the badge-less frames.
  let identified = false;
  for (let n = 0; n < identifyFrames && !identified; n += 1) {
    identified = (await send(badgeFrames[n], "identify")).observations.length > 0;
  }
  let lostAt = null;
  for (let n = 0; identified && lostAt === null && n < trackFrames; n += 1) {
    const tracked = await send(badgeFrames[identifyFrames + n], "track");
    if (tracked.observations.length === 0) lostAt = n;
  }
  for (const image of emptyFrames) await send(image, "identify");
  return { answers, identified, lostAt, wasmBytes: answers.at(-1)?.wasmBytes ?? 0 };
} finally {
  worker.terminate();
}`;
}
