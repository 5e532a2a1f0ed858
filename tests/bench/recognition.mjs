// Cost of badge recognition in the real program window beside Chromium.
// Prints figures, not verdicts.
//
// Both engines run the page's own recognition worker (the built asset) with
// one script (lib/recognitionRun.mjs): the worker is started with a
// catalogue of 3, of 1,025 and of 4,096 badges (the most a download
// takes), then handed frames of 640 x 480 and 1280 x 720 as the vision
// controller hands them (drawn into a canvas, read
// back, transferred): identify frames until the badge is confirmed, track
// frames while it drifts, then badge-less identify frames. Per run: worker
// start to `ready` (OpenCV's start and the catalogue), identify and track
// round trips (sample, transfer, detect, answer) with the worker's own
// detection time, the worst badge-less frame, the worker's WebAssembly
// memory, and the engine's CPU time per frame (all its processes). The
// window is the program under test on its own display; Chromium runs with
// no automation attached (lib/plainChromium.mjs), as a user's would.
//
// Goals it reports against: track round trip p95 under 150 ms at 640 x 480
// with the 1,025-badge catalogue in the window, identify median under
// 300 ms, a badge-less frame within the 1,800 ms the engine allows itself,
// and the window no slower than Chromium.
//
// As root the bench re-runs itself in a network namespace with only
// loopback, so that the program's page reaches nothing outside.
//
// Usage: node tests/bench/recognition.mjs [--track N]   (N >= 10, default 30)

import { fileURLToPath } from "node:url";

import { treeCpuSeconds } from "./lib/processCpu.mjs";
import { numberArg, percentile } from "./lib/figures.mjs";
import { startPlainChromium } from "./lib/plainChromium.mjs";
import {
  catalogSizes,
  framesScript,
  frameSizes,
  prepareScript,
  wasmPath,
  workerPath,
} from "./lib/recognitionRun.mjs";
import { runBench } from "./lib/robotVideo.mjs";
import { uiDist } from "../e2e/lib/paths.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";

const self = fileURLToPath(import.meta.url);
/** Badge-less identify frames per run. */
const BLANK_FRAMES = 3;
/** How long one script may run in a page: a 1,025-badge start on a loaded machine is slow. */
const SCRIPT_MS = 300_000;
/** How far past its 1,800 ms search a badge-less identify may go (the quad search is not timed). */
const BLANK_CAP_MS = 1800;

const ordered = (values) => [...values].sort((a, b) => a - b);

/** Median and p95 of one field over the answers of one mode. */
function figures(answers, mode, field, found = null) {
  const values = ordered(
    answers
      .filter(
        (a) => a.mode === mode && (found === null || a.found > 0 === found),
      )
      .map((a) => a[field]),
  );
  return values.length === 0
    ? null
    : {
        median: percentile(values, 50),
        p95: percentile(values, 95),
        n: values.length,
      };
}

/** Runs every catalogue and frame size through `run(script)` ({value, cpuSeconds}). */
async function measure(name, run, trackFrames) {
  const results = [];
  for (const catalogSize of catalogSizes) {
    for (const { width, height } of frameSizes) {
      const prepared = await run(
        prepareScript({
          workerPath: workerPath(),
          wasmPath: wasmPath(),
          width,
          height,
          catalogSize,
          trackFrames,
          blankFrames: BLANK_FRAMES,
        }),
      );
      const sent = await run(framesScript());
      const { answers, identified, lostAt, wasmBytes } = sent.value;
      const blank = answers.slice(-BLANK_FRAMES);
      const result = {
        engine: name,
        catalogSize,
        size: `${width}x${height}`,
        startMs: prepared.value.startMs,
        identify: figures(
          answers.slice(0, -BLANK_FRAMES),
          "identify",
          "roundTripMs",
        ),
        identifyDetect: figures(
          answers.slice(0, -BLANK_FRAMES),
          "identify",
          "processingMs",
        ),
        track: figures(answers, "track", "roundTripMs"),
        trackDetect: figures(answers, "track", "processingMs"),
        blankWorstMs: Math.max(...blank.map((a) => a.processingMs)),
        wasmMiB: wasmBytes / 2 ** 20,
        note: identified
          ? lostAt === null
            ? ""
            : `  LOST at track frame ${lostAt}`
          : "  NOT IDENTIFIED",
        cpuMsPerFrame: (sent.cpuSeconds * 1000) / answers.length,
      };
      results.push(result);
      print(result);
    }
  }
  return results;
}

const ms = (value) =>
  value === null || value === undefined ? "-" : `${Math.round(value)}`;
const pair = (f) => (f === null ? "-" : `${ms(f.median)}/${ms(f.p95)}`);

function print(r) {
  console.log(
    `${r.engine.padEnd(8)} ${String(r.catalogSize).padStart(5)} ${r.size.padEnd(9)}` +
      ` start ${ms(r.startMs).padStart(6)}  identify ${pair(r.identify).padStart(10)} (detect ${pair(r.identifyDetect)})` +
      `  track ${pair(r.track).padStart(8)} (detect ${pair(r.trackDetect)})` +
      `  blank worst ${ms(r.blankWorstMs)}  wasm ${r.wasmMiB.toFixed(0)} MiB  cpu/frame ${ms(r.cpuMsPerFrame)} ms${r.note}`,
  );
}

function ratios(window, chromium) {
  console.log(
    "\nwindow / Chromium (above 1: the window is slower), medians and p95:",
  );
  for (const w of window) {
    const c = chromium.find(
      (r) => r.catalogSize === w.catalogSize && r.size === w.size,
    );
    if (!c) continue;
    const ratio = (a, b) => (a && b ? (a / b).toFixed(2) : "-");
    console.log(
      `  ${String(w.catalogSize).padStart(5)} ${w.size.padEnd(9)} start ${ratio(w.startMs, c.startMs)}` +
        `  identify ${ratio(w.identify?.median, c.identify?.median)}/${ratio(w.identify?.p95, c.identify?.p95)}` +
        `  track ${ratio(w.track?.median, c.track?.median)}/${ratio(w.track?.p95, c.track?.p95)}` +
        `  cpu/frame ${ratio(w.cpuMsPerFrame, c.cpuMsPerFrame)}`,
    );
  }
  const goal = window.find(
    (r) => r.catalogSize === 1025 && r.size === "640x480",
  );
  if (goal) {
    console.log("\ngoals (window):");
    console.log(
      `  track p95 at 640x480, 1,025 badges: ${ms(goal.track?.p95)} ms (goal under 150)`,
    );
    for (const r of window)
      console.log(
        `  identify median ${r.catalogSize} ${r.size}: ${ms(r.identify?.median)} ms (goal under 300)`,
      );
    const worst = Math.max(
      ...window.concat(chromium).map((r) => r.blankWorstMs),
    );
    console.log(
      `  worst badge-less frame: ${ms(worst)} ms (cap ${BLANK_CAP_MS} ms of search)`,
    );
    for (const r of window.filter((r) => r.catalogSize === 4096))
      console.log(
        `  4,096 badges ${r.size}: identify detect p95 ${ms(r.identifyDetect?.p95)} ms ` +
          `(search stops at ${BLANK_CAP_MS}), track round trip p95 ${ms(r.track?.p95)} ms ` +
          `(answers older than 500 ms lose the badge)${r.note || ", tracked through every track frame"}`,
      );
  }
}

async function main() {
  const trackFrames = numberArg("--track", 30, { min: 10 });
  console.log("engine   badges size      (ms; pairs are median/p95)");

  const desktop = await startDesktop();
  let window;
  try {
    const { probe, child } = desktop.app;
    const run = async (script) => {
      const before = treeCpuSeconds(child.pid).seconds;
      const value = await probe.eval(script, "main", { timeout: SCRIPT_MS });
      return { value, cpuSeconds: treeCpuSeconds(child.pid).seconds - before };
    };
    window = await measure("window", run, trackFrames);
  } finally {
    await desktop.stop();
  }

  const browser = await startPlainChromium(uiDist());
  let chromium;
  try {
    chromium = await measure(
      "chromium",
      (script) => browser.run(script, SCRIPT_MS),
      trackFrames,
    );
  } finally {
    await browser.close();
  }
  ratios(window, chromium);
}

await runBench(self, main);
