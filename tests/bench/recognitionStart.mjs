// What a new recognition worker costs before it answers, in the real
// program window beside Chromium. Prints figures, not verdicts.
//
// The vision controller starts a fresh worker for every scan attempt. Each
// run here starts several workers in a row in one page, as attempts do,
// with the stand-ins' catalogue of 3 badges and 960 x 544 frames (the
// simulated robot's picture), and for each prints: worker made to `ready`
// (OpenCV's start and the catalogue) and the round trip and detection time
// of its first two identify frames. Two ways of starting OpenCV: "shared",
// as the page does (the module compiled once per page and handed to every
// worker), and "own", each worker compiling the module itself.
//
// As root the bench re-runs itself in a network namespace with only
// loopback, so that the program's page reaches nothing outside.
//
// Usage: node tests/bench/recognitionStart.mjs [--workers N]   (default 5)

import { fileURLToPath } from "node:url";

import { numberArg, percentile } from "./lib/figures.mjs";
import { startPlainChromium } from "./lib/plainChromium.mjs";
import {
  framesScript,
  prepareScript,
  wasmPath,
  workerPath,
} from "./lib/recognitionRun.mjs";
import { runBench } from "./lib/robotVideo.mjs";
import { uiDist } from "../e2e/lib/paths.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";

const self = fileURLToPath(import.meta.url);
const SCRIPT_MS = 180_000;

const ms = (value) => (value === undefined ? "-" : String(Math.round(value)));

async function measure(engine, run, workers) {
  const wasm = wasmPath();
  const ways = wasm === null ? ["embedded"] : ["own", "shared"];
  for (const way of ways) {
    const starts = [];
    for (let n = 1; n <= workers; n += 1) {
      const { startMs } = await run(
        prepareScript({
          workerPath: workerPath(),
          wasmPath: wasm,
          ownCompile: way === "own",
          width: 960,
          height: 544,
          catalogSize: 3,
          trackFrames: 0,
          blankFrames: 0,
        }),
      );
      const { answers } = await run(framesScript());
      const [first, second] = answers;
      starts.push(startMs);
      console.log(
        `${engine.padEnd(8)} ${way.padEnd(8)} worker ${n}: ready ${ms(startMs)} ms; ` +
          `identify 1 ${ms(first?.roundTripMs)} (detect ${ms(first?.processingMs)}), ` +
          `identify 2 ${ms(second?.roundTripMs)} (detect ${ms(second?.processingMs)})`,
      );
    }
    const later = [...starts.slice(1)].sort((a, b) => a - b);
    console.log(
      `${engine.padEnd(8)} ${way.padEnd(8)} first ready ${ms(starts[0])} ms, later workers median ${ms(percentile(later, 50))} ms`,
    );
  }
}

async function main() {
  const workers = numberArg("--workers", 5, { min: 2 });
  const desktop = await startDesktop();
  try {
    const { probe } = desktop.app;
    await measure(
      "window",
      (script) => probe.eval(script, "main", { timeout: SCRIPT_MS }),
      workers,
    );
  } finally {
    await desktop.stop();
  }
  const browser = await startPlainChromium(uiDist());
  try {
    await measure(
      "chromium",
      async (script) => (await browser.run(script, SCRIPT_MS)).value,
      workers,
    );
  } finally {
    await browser.close();
  }
}

await runBench(self, main);
