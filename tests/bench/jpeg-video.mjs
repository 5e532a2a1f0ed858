// The older S3 robot's JPEG frames in the real program window beside the
// same robot in Chromium: frames shown per second, the time each frame takes
// to decode (median and 95th percentile) and the CPU time of each process
// tree, side by side with the window/Chromium ratios. Prints figures, not
// verdicts.
//
// How it measures:
// - Both sides open the shipped control screen of the S3 robot (TSD-1847)
//   against the stand-ins, signed in as the demo operator, and ask for
//   640 x 480 with the size key; the page asks for 30 frames per second.
//   Each side's socket has its own camera stream from the stand-in hub.
// - In each page the engine's decoder (`createImageBitmap`) is timed from
//   call to resolution, and the draws on the screen's frame canvas are
//   counted; a frame counts as shown at the first animation frame after it
//   was drawn (two draws between animation frames show as one).
// - Both sides are measured over the same stretch of time, so load on the
//   machine falls on both alike. CPU is utime + stime from /proc over each
//   tree (the window's web engine processes and Chromium's children
//   included).
//
// Run as root, the bench re-runs itself in a network namespace that holds
// only loopback, so the stand-ins' fixed ports collide with nothing.
//
// Usage: node tests/bench/jpeg-video.mjs [--seconds S]   (default 60)

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { demoAccount } from "../../testing/core/state.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { startServices } from "../../testing/services.mjs";
import { repoRoot, uiDist } from "../e2e/lib/paths.mjs";
import { startStaticServer } from "../e2e/lib/server.mjs";
import { reloadPage, signInByStorage } from "../e2e/lib/signedIn.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";
import { cleanupStack } from "./lib/cleanups.mjs";
import { numberArg, percentile } from "./lib/figures.mjs";
import { browserPid, treeCpuSeconds } from "./lib/processCpu.mjs";
import { runBench } from "./lib/robotVideo.mjs";

const self = fileURLToPath(import.meta.url);
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const ROBOT_ID = "TSD-1847";
const SIZE_KEY = "Video resolution 640×480";
/** Time both draw at the asked size before the measured stretch. */
const WARM_UP_MS = 3000;

// ---------------------------------------------------------------------------
// In the page.

/**
 * Times the engine's JPEG decodes and counts the draws on the frame canvas
 * and the animation frames that show a new one. `window.jpegBench.start()`
 * zeroes the counts; `take()` returns them.
 */
const instrument = () => {
  if (window.jpegBench) return true;
  const bench = {
    measuring: false,
    drawn: 0,
    shown: 0,
    ticks: 0,
    decodes: [],
    failed: 0,
    seen: 0,
    since: 0,
  };
  const decodeImage = window.createImageBitmap.bind(window);
  window.createImageBitmap = (...args) => {
    const start = performance.now();
    const result = decodeImage(...args);
    if (args[0] instanceof Blob && bench.measuring) {
      result.then(
        () => bench.measuring && bench.decodes.push(performance.now() - start),
        () => (bench.failed += 1),
      );
    }
    return result;
  };
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    if (this.canvas?.classList?.contains("rc-video-canvas")) bench.drawn += 1;
    return drawImage.apply(this, args);
  };
  const tick = () => {
    if (bench.measuring) bench.ticks += 1;
    if (bench.drawn !== bench.seen) {
      bench.seen = bench.drawn;
      if (bench.measuring) bench.shown += 1;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  bench.start = () => {
    bench.decodes = [];
    bench.failed = 0;
    bench.shown = 0;
    bench.ticks = 0;
    bench.drawnAtStart = bench.drawn;
    bench.since = performance.now();
    bench.measuring = true;
    return true;
  };
  bench.take = () => {
    bench.measuring = false;
    const canvas = document.querySelector("canvas.rc-video-canvas");
    return {
      wallMs: performance.now() - bench.since,
      drawn: bench.drawn - bench.drawnAtStart,
      shown: bench.shown,
      ticks: bench.ticks,
      decodes: bench.decodes,
      failed: bench.failed,
      size: canvas ? `${canvas.width}x${canvas.height}` : "none",
    };
  };
  window.jpegBench = bench;
  return true;
};

const canvasIs640 = `const c = document.querySelector("canvas.rc-video-canvas");
  return c !== null && c.width === 640 && c.height === 480;`;
const sizeKeyReady = `const key = document.querySelector(${JSON.stringify(`[aria-label="${SIZE_KEY}"]`)});
  return key !== null && !key.disabled;`;

// ---------------------------------------------------------------------------
// The sides.

const rosterLoaded = `return Object.keys(localStorage).some((key) => key.includes("operator_tessirods_cache"))
  && localStorage.getItem("tormvale.activeTessirodId") !== null;`;

/** The program window on the robot's control screen at 640 x 480. */
async function openWindowSide(cleanups) {
  const desktop = await startDesktop();
  cleanups.push(() => desktop.stop());
  const { probe } = desktop.app;
  await signInByStorage(probe);
  // Once the roster has loaded, the menu is pointed at the robot and the
  // page reloaded, so that it opens with the roster and that selection.
  await probe.waitFor(rosterLoaded);
  await reloadPage(
    probe,
    `localStorage.setItem("tormvale.activeTessirodId", ${JSON.stringify(ROBOT_ID)});`,
  );
  await probe.waitFor(rosterLoaded);
  await probe.eval(`(${instrument.toString()})(); return true;`);
  // The menu may render again as the roster settles: the item is found and
  // pressed in one step.
  await probe.waitFor(
    `const item = [...document.querySelectorAll(".menu-item")]
       .find((b) => b.querySelector(".menu-item-title")?.textContent === "TESSIROD CONTROL");
     item?.click();
     return item !== undefined;`,
    { timeout: 20000 },
  );
  const shown = await probe.waitFor(
    `return document.querySelector(".active-tessirod-id")?.textContent;`,
  );
  if (shown !== ROBOT_ID)
    throw new Error(`the window's control screen shows ${shown}, not ${ROBOT_ID}`);
  await probe.waitFor(sizeKeyReady, { timeout: 30000 });
  await probe.eval(
    `document.querySelector(${JSON.stringify(`[aria-label="${SIZE_KEY}"]`)}).click(); return true;`,
  );
  await probe.waitFor(canvasIs640, { timeout: 30000 });
  return {
    label: "window",
    pid: desktop.app.child.pid,
    start: () => probe.eval(`return window.jpegBench.start();`),
    take: () => probe.eval(`return window.jpegBench.take();`),
  };
}

/** Chromium on the same page, the robot's control screen at 640 x 480. */
async function openChromiumSide(cleanups) {
  const site = await startStaticServer(uiDist());
  cleanups.push(() => site.close());
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
  cleanups.push(() => browser.close());
  const pid = browserPid();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(
    ([token, robot]) => {
      localStorage.setItem("tormvale.auth_token", token);
      localStorage.setItem("tormvale.activeTessirodId", robot);
    },
    [issueSessionToken(demoAccount), ROBOT_ID],
  );
  await context.addInitScript(instrument);
  const page = await context.newPage();
  await page.goto(site.url);
  const item = page.getByRole("button", { name: /^TESSIROD CONTROL / });
  await item.waitFor({ timeout: 20_000 });
  await page.waitForFunction(() =>
    Object.keys(localStorage).some((key) => key.includes("operator_tessirods_cache")),
  );
  await item.click();
  const shown = await page.locator(".active-tessirod-id").first().textContent({ timeout: 20_000 });
  if (shown !== ROBOT_ID)
    throw new Error(`Chromium's control screen shows ${shown}, not ${ROBOT_ID}`);
  await page.waitForFunction(new Function(sizeKeyReady), null, { timeout: 30_000 });
  await page.getByRole("button", { name: SIZE_KEY }).click();
  await page.waitForFunction(new Function(canvasIs640), null, { timeout: 30_000 });
  return {
    label: "Chromium",
    pid,
    version: browser.version(),
    start: () => page.evaluate(() => window.jpegBench.start()),
    take: () => page.evaluate(() => window.jpegBench.take()),
  };
}

// ---------------------------------------------------------------------------

const ms = (value) => (value == null ? "-" : `${value.toFixed(2)} ms`);

function figuresOf(run, cpuSeconds) {
  const sorted = [...run.decodes].sort((a, b) => a - b);
  const wallSeconds = run.wallMs / 1000;
  return {
    ...run,
    wallSeconds,
    fps: run.shown / wallSeconds,
    drawnPerSecond: run.drawn / wallSeconds,
    decodeMedian: sorted.length ? percentile(sorted, 50) : null,
    decodeP95: sorted.length ? percentile(sorted, 95) : null,
    cpu: cpuSeconds / wallSeconds,
  };
}

async function main() {
  const duration = numberArg("--seconds", 60, { min: 5, whole: false });
  const { cleanups, cleanUp } = cleanupStack();
  try {
    const services = await startServices(deployment, { demo: true });
    cleanups.push(() => services.stop());
    const hub = services.list.find((s) => s.name === "hub").server;
    // The window opens first, so the first camera stream is the window's.
    const windowSide = await openWindowSide(cleanups);
    const chromiumSide = await openChromiumSide(cleanups);
    await new Promise((resolve) => setTimeout(resolve, WARM_UP_MS));

    const sides = [windowSide, chromiumSide];
    const sentBefore = hub.controls.media.cameras().map((c) => c.framesSent);
    const cpuBefore = sides.map((side) => treeCpuSeconds(side.pid).seconds);
    await Promise.all(sides.map((side) => side.start()));
    await new Promise((resolve) => setTimeout(resolve, duration * 1000));
    const runs = await Promise.all(sides.map((side) => side.take()));
    const cpuUsed = sides.map((side, i) => treeCpuSeconds(side.pid).seconds - cpuBefore[i]);
    const cameras = hub.controls.media.cameras();

    const [w, c] = runs.map((run, i) => figuresOf(run, cpuUsed[i]));
    console.log(
      `S3 robot ${ROBOT_ID} JPEG frames, 640x480 asked at 30 fps, both sides at once for ${duration} s after ` +
        `${WARM_UP_MS / 1000} s of warm-up; window: build/quorvane-test on Xvfb; Chromium ${chromiumSide.version}, headless`,
    );
    console.log(
      `  robot streams: ${cameras
        .map(
          (camera, i) =>
            `${["window", "Chromium"][i] ?? "other"} ${camera.framesize === 8 ? "640x480" : `size ${camera.framesize}`} ` +
            `${camera.fps} fps, ${((camera.framesSent - (sentBefore[i] ?? 0)) / duration).toFixed(1)} frames/s sent, ` +
            `${camera.lastFrame?.bytes ?? "?"} bytes a frame`,
        )
        .join("; ")}`,
    );
    for (const [label, f] of [
      ["window", w],
      ["Chromium", c],
    ]) {
      console.log(
        `  ${label.padEnd(9)} ${f.fps.toFixed(1)} frames shown/s (${f.drawnPerSecond.toFixed(1)} drawn/s)   ` +
          `decode median ${ms(f.decodeMedian).padStart(9)}  p95 ${ms(f.decodeP95).padStart(9)}   ` +
          `CPU ${f.cpu.toFixed(3)} s/s   (${(f.ticks / f.wallSeconds).toFixed(1)} animation frames/s, ${f.decodes.length} decodes, ${f.failed} failed, canvas ${f.size})`,
      );
    }
    const ratio = (a, b) => (a == null || b == null || b === 0 ? "-" : (a / b).toFixed(3));
    console.log(
      `  ratio     shown/s ${ratio(w.fps, c.fps)}   decode median ${ratio(w.decodeMedian, c.decodeMedian)}  ` +
        `p95 ${ratio(w.decodeP95, c.decodeP95)}   CPU ${ratio(w.cpu, c.cpu)}   (window / Chromium)`,
    );
  } finally {
    await cleanUp();
  }
}

await runBench(self, main);
