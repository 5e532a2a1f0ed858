// What the first badge scan of a page waits for before its worker can
// start: fetching OpenCV's WebAssembly asset over the program's own scheme
// and compiling it, in the real program window, first on the idle menu and
// then on the control screen while the robot's video plays. Prints figures,
// not verdicts.
//
// The page's fetch of a large file over the program's scheme goes through
// the window's main loop piece by piece, and that loop also delivers the
// robot's video, so the figures with video running are the ones an
// operator meets. Run it on the cores a small machine has, e.g.
//   taskset -c 2,3 nice -n 19 node tests/bench/scanAssetFetch.mjs
//
// As root the bench re-runs itself in a network namespace with only
// loopback (the stand-ins use the fixed ports of deploy/local.json).
//
// Usage: node tests/bench/scanAssetFetch.mjs [--rounds N]   (default 3)

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { numberArg, percentile } from "./lib/figures.mjs";
import { wasmPath } from "./lib/recognitionRun.mjs";
import { runBench } from "./lib/robotVideo.mjs";
import { lightRobotVideo } from "../e2e/lib/marquelleScan.mjs";
import { repoRoot } from "../e2e/lib/paths.mjs";
import { openControlFromMenu, signInByStorage } from "../e2e/lib/signedIn.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";
import { startServices } from "../../testing/services.mjs";

const self = fileURLToPath(import.meta.url);
const SCRIPT_MS = 120_000;

/**
 * Page script: fetches the module at `url` as the page does (a gzip asset
 * inflated as it arrives) and compiles it; the times of both and the bytes.
 */
const fetchAndCompile = (url) => `
  const url = ${JSON.stringify(url)};
  const started = performance.now();
  const response = await fetch(url, { cache: "no-store" });
  const body = url.endsWith(".gz")
    ? new Response(response.body.pipeThrough(new DecompressionStream("gzip")))
    : response;
  const bytes = await body.arrayBuffer();
  const arrived = performance.now();
  // The page's animation frames while it compiles, beside a quiet moment
  // of the same length: what the compile takes from the page's painting.
  let frames = 0;
  let counting = true;
  const count = () => {
    frames += 1;
    if (counting) requestAnimationFrame(count);
  };
  requestAnimationFrame(count);
  await WebAssembly.compile(bytes);
  const compiled = performance.now();
  const framesCompiling = frames;
  frames = 0;
  await new Promise((resolve) => setTimeout(resolve, compiled - arrived));
  counting = false;
  const seconds = (compiled - arrived) / 1000;
  return {
    fetchMs: arrived - started,
    compileMs: compiled - arrived,
    moduleBytes: bytes.byteLength,
    fpsCompiling: framesCompiling / seconds,
    fpsAfter: frames / seconds,
  };`;

const ms = (value) => String(Math.round(value));

async function measure(probe, where, url, count) {
  const runs = [];
  for (let n = 0; n < count; n += 1) {
    const run = await probe.eval(fetchAndCompile(url), "main", {
      timeout: SCRIPT_MS,
    });
    runs.push(run);
    console.log(
      `${where.padEnd(12)} ${n + 1}: ${url.endsWith(".gz") ? "fetch and inflate" : "fetch"} ` +
        `${ms(run.fetchMs)} ms, compile ${ms(run.compileMs)} ms (${run.moduleBytes} bytes); ` +
        `page frames/s while compiling ${run.fpsCompiling.toFixed(1)}, after ${run.fpsAfter.toFixed(1)}`,
    );
  }
  const fetches = runs.map((r) => r.fetchMs).sort((a, b) => a - b);
  console.log(
    `${where.padEnd(12)} fetch median ${ms(percentile(fetches, 50))} ms`,
  );
}

async function main() {
  const url = wasmPath();
  if (url === null)
    throw new Error("the build embeds OpenCV's module in its worker");
  const count = numberArg("--rounds", 3);
  const deployment = JSON.parse(
    readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"),
  );
  const services = await startServices(deployment, { demo: true });
  let desktop;
  try {
    lightRobotVideo(services);
    desktop = await startDesktop();
    const { probe } = desktop.app;
    await signInByStorage(probe);
    await measure(probe, "idle menu", url, count);
    await openControlFromMenu(probe);
    await probe.waitFor(
      `return document.querySelector("video.rc-video-p4")?.videoWidth > 0;`,
      { timeout: 60_000 },
    );
    await measure(probe, "with video", url, count);
  } finally {
    await desktop?.stop();
    await services.stop();
  }
}

await runBench(self, main);
