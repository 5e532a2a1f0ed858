// Glass-to-glass latency and CPU time of the robot's video in the real
// program window, beside the same robot session in Chromium. Prints figures,
// not verdicts.
//
// The robot: the stand-in hub and its werift robot peer, whose camera burns
// the wall-clock time at which it drew each frame into the frame's bottom
// row (testing/hub/media/stamp.mjs) before ffmpeg encodes it as H.264.
//
// The window: build/quorvane-test on a private X display, the demo operator
// signed in, the control screen opened from the menu; its video element
// (video.rc-video-p4) is fed through the shell's own peer connections and
// the page's decoder. The engine fires no requestVideoFrameCallback for a
// stream-fed element, so both runs poll the element on every animation
// frame instead: the stamp row is drawn to a canvas and read back, and each
// frame number is counted once, at the first paint that shows it. The
// latency is Date.now() then, less the time in the stamp.
//
// Chromium: the video bench page of the end-to-end tests (the real
// P4AvSession, built with the page's own Vite configuration), as in
// video-latency.mjs, whose robot path is copied here in its minimum because
// that script exports nothing. Its element is read the same way as the
// window's, so that the two figures differ only by what shows the video.
//
// CPU: utime + stime from /proc/<pid>/stat, summed over the program (or the
// browser) and every process under it, its web engine's children included,
// taken just before counting starts and just after it ends, per second of
// wall time in between (the video plays throughout).
//
// Both runs skip a warm-up before they count and run one after the other,
// the window first, with the window gone before the browser starts.
//
// Run as root, the bench re-runs itself in a network namespace that has only
// loopback, so no packet leaves the machine. The window runs there as its
// end-to-end test does (its ICE agent keeps to 127.0.0.1 when nothing else
// is up); Chromium gathers no ICE candidates on loopback alone, so before its
// run the bench adds the veth pair of the media end-to-end tests, whose two
// ends both stay inside the namespace.
//
// Usage: node tests/bench/window-video-latency.mjs [--frames N]   (N >= 300, default 600)

import { spawnSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { demoAccount } from "../../testing/core/state.mjs";
import { readStamp } from "../../testing/hub/media/stamp.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { startServices } from "../../testing/services.mjs";
import { buildBenchPage, frameCount, runIsolated } from "./lib/robotVideo.mjs";
import { summary } from "./lib/figures.mjs";
import { browserPid, treeCpu as treeCpuSeconds } from "./lib/processTree.mjs";
import { namespaceSetup, webrtcChromiumArgs } from "../e2e/lib/netns.mjs";
import { repoRoot } from "../e2e/lib/paths.mjs";
import { startStaticServer } from "../e2e/lib/server.mjs";
import { openControlFromMenu, signInByStorage } from "../e2e/lib/signedIn.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";

const self = fileURLToPath(import.meta.url);
const robotId = "TSD-9651";
/** The robot's default profile, which the session asks for. */
const PROFILE = { id: "720p30", width: 1280, height: 720, fps: 30 };
/** Time the video plays before counting starts: the receivers settle their jitter buffers. */
const WARM_UP_MS = 3000;
/** The goal: within this factor of Chromium's median latency and CPU time. */
const GOAL = 1.25;


// ---------------------------------------------------------------------------
// The isolated network (root only).


// ---------------------------------------------------------------------------
// In the page.

/**
 * Collects `count` latencies on the robot's video element by polling it on
 * every animation frame. `source` names the element: "control" (the control
 * screen's) or "bench" (the video bench page's). Only the stamp row is
 * copied out of the picture, so reading costs little. Runs in the page,
 * where `window.readStamp` is the stamp reader.
 */
const collectLatencies = ({ source, count, timeoutMs }) =>
  new Promise((resolve, reject) => {
    const video =
      source === "control"
        ? document.querySelector("video.rc-video-p4")
        : window.mediaBench.video;
    const canvas = document.createElement("canvas");
    const context = canvas.getContext("2d", { willReadFrequently: true });
    const latencies = [];
    const sizes = {};
    let polls = 0;
    let unreadable = 0;
    let repeated = 0;
    let skipped = 0;
    let lastFrame = null;
    let done = false;
    const timer = setTimeout(() => {
      done = true;
      reject(
        new Error(
          `only ${latencies.length} of ${count} frames in ${timeoutMs} ms`,
        ),
      );
    }, timeoutMs);
    const poll = () => {
      if (done) return;
      const at = Date.now();
      polls += 1;
      const width = video.videoWidth;
      const height = video.videoHeight;
      const cell = Math.floor(width / 88);
      if (cell >= 4) {
        const top = height - cell;
        if (canvas.width !== width || canvas.height !== cell) {
          canvas.width = width;
          canvas.height = cell;
        }
        context.drawImage(video, 0, top, width, cell, 0, 0, width, cell);
        const pixels = context.getImageData(0, 0, width, cell).data;
        const lumaAt = (x, y) => {
          const i = ((y - top) * width + x) * 4;
          return (
            0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2]
          );
        };
        const stamp = window.readStamp(lumaAt, width, height);
        if (stamp === null) {
          unreadable += 1;
        } else if (stamp.frame === lastFrame) {
          // The same picture painted again: counted at its first paint only.
          repeated += 1;
        } else {
          if (lastFrame !== null && stamp.frame > lastFrame + 1)
            skipped += stamp.frame - lastFrame - 1;
          latencies.push(at - stamp.timeMs);
          sizes[`${width}x${height}`] = (sizes[`${width}x${height}`] ?? 0) + 1;
          lastFrame = stamp.frame;
        }
      }
      if (latencies.length >= count) {
        done = true;
        clearTimeout(timer);
        resolve({ latencies, polls, unreadable, repeated, skipped, sizes });
        return;
      }
      requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);
  });

// ---------------------------------------------------------------------------
// The two runs.

/** Counts on a playing element: CPU of the tree under `pid` taken around the collection. */
async function measure(pid, collect) {
  await new Promise((resolve) => setTimeout(resolve, WARM_UP_MS));
  const cpuBefore = treeCpuSeconds(pid);
  const wallBefore = performance.now();
  const run = await collect();
  const wallSeconds = (performance.now() - wallBefore) / 1000;
  const cpuAfter = treeCpuSeconds(pid);
  run.wallSeconds = wallSeconds;
  run.cpuPerSecond = (cpuAfter.seconds - cpuBefore.seconds) / wallSeconds;
  run.processes = cpuAfter.processes;
  return run;
}

async function windowRun({ count, timeoutMs, hub, cleanups }) {
  const desktop = await startDesktop();
  cleanups.push(() => desktop.stop());
  const { probe } = desktop.app;
  await signInByStorage(probe);
  const shown = await openControlFromMenu(probe);
  if (shown !== robotId)
    throw new Error(`the control screen shows ${shown}, not ${robotId}`);
  // The element first reports the size of the blank picture it starts from,
  // then the robot's once the first frame is decoded.
  await probe.waitFor(
    `const v = document.querySelector("video.rc-video-p4");
     return v?.videoWidth === ${PROFILE.width} && v.videoHeight === ${PROFILE.height};`,
    { timeout: 30000 },
  );
  await probe.eval(`window.readStamp = ${readStamp.toString()}; return true;`);
  const run = await measure(desktop.app.child.pid, () =>
    probe.eval(
      `return await (${collectLatencies.toString()})(${JSON.stringify({ source: "control", count, timeoutMs })});`,
    ),
  );
  await desktop.stop();
  cleanups.pop();
  // The hub's side of the session ends with the window; the browser's run
  // then starts alone.
  const deadline = Date.now() + 10000;
  while (hub.controls.media.sessions().length > 0 && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return run;
}


async function chromiumRun({ count, timeoutMs, hub, cleanups }) {
  // The veth pair lives in this namespace only and goes with it.
  if (process.env.QUORVANE_NETNS === "1") {
    const setup = spawnSync("sh", ["-c", namespaceSetup()], {
      encoding: "utf8",
    });
    if (setup.status !== 0)
      throw new Error(`the namespace's veth pair: ${setup.stderr}`);
  }
  const benchDir = await buildBenchPage("quorvane-window-video-latency");
  cleanups.push(() => rmSync(benchDir, { recursive: true, force: true }));
  const site = await startStaticServer(benchDir);
  cleanups.push(() => site.close());
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: webrtcChromiumArgs,
  });
  cleanups.push(() => browser.close());
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
  });
  await context.addInitScript(
    (value) => {
      window.benchConfig = value;
    },
    {
      hubUrl: hub.origin,
      token: issueSessionToken(demoAccount),
      robotId,
      robotAudio: false,
    },
  );
  await context.addInitScript(`window.readStamp = ${readStamp.toString()};`);
  const page = await context.newPage();
  await page.goto(site.url);
  await page.waitForFunction(
    () => window.mediaBench?.state.video === true,
    null,
    { timeout: 20_000 },
  );
  const profile = await page.evaluate(() => window.mediaBench.state.profile);
  if (profile !== PROFILE.id)
    throw new Error(`the robot sent ${profile}, not ${PROFILE.id}`);
  const run = await measure(browserPid(), () =>
    page.evaluate(collectLatencies, { source: "bench", count, timeoutMs }),
  );
  run.version = browser.version();
  await page.evaluate(() => window.mediaBench.close());
  await context.close();
  return run;
}

// ---------------------------------------------------------------------------
// Figures.

const ms = (value) => (value == null ? "-" : `${value.toFixed(1)} ms`);

function describeRun(label, run) {
  const s = summary(run.latencies);
  console.log(
    `  ${label.padEnd(10)} median ${ms(s.median).padStart(9)}   p99 ${ms(s.p99).padStart(9)}` +
      `   min ${ms(s.min)}   max ${ms(s.max)}`,
  );
  const sizes = Object.entries(run.sizes)
    .map(([size, n]) => `${size} x${n}`)
    .join(", ");
  console.log(
    `  ${"".padEnd(10)} ${run.latencies.length} frames (${sizes}) in ${run.wallSeconds.toFixed(1)} s, ` +
      `${run.polls} polls; unreadable ${run.unreadable}, painted again ${run.repeated}, never shown ${run.skipped}`,
  );
  console.log(
    `  ${"".padEnd(10)} CPU ${run.cpuPerSecond.toFixed(3)} s per second of video (${run.processes} processes)`,
  );
  return s;
}

async function main() {
  const count = frameCount();
  const timeoutMs = 30_000 + (count / PROFILE.fps) * 1000 * 3;
  const cleanups = [];
  const cleanUp = async () => {
    while (cleanups.length > 0) {
      try {
        await cleanups.pop()();
      } catch (error) {
        console.error(`clean-up: ${error.message}`);
      }
    }
  };
  // An interrupt still ends the window, the browser, the services and the build folder.
  let interrupted = false;
  const onSignal = () => {
    if (interrupted) return;
    interrupted = true;
    cleanUp().finally(() => process.exit(130));
  };
  process.on("SIGINT", onSignal);
  process.on("SIGTERM", onSignal);

  try {
    const deployment = JSON.parse(
      readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"),
    );
    const services = await startServices(deployment, { demo: true });
    cleanups.push(() => services.stop());
    const hub = services.list.find((s) => s.name === "hub").server;

    const windowed = await windowRun({ count, timeoutMs, hub, cleanups });
    const browsed = await chromiumRun({ count, timeoutMs, hub, cleanups });

    console.log(
      `robot video, ${count} frames each after ${WARM_UP_MS / 1000} s of warm-up, ` +
        `${PROFILE.width}x${PROFILE.height} at ${PROFILE.fps} fps, read on each animation frame`,
    );
    console.log(
      `  window: build/quorvane-test on Xvfb, software rendering; Chromium ${browsed.version}, headless, no GPU`,
    );
    const w = describeRun("window", windowed);
    const c = describeRun("Chromium", browsed);
    const medianRatio = w.median / c.median;
    const cpuRatio = windowed.cpuPerSecond / browsed.cpuPerSecond;
    console.log(
      `  ratio      median ${medianRatio.toFixed(3)}   p99 ${(w.p99 / c.p99).toFixed(3)}   CPU ${cpuRatio.toFixed(3)}`,
    );
    console.log(
      `  goal: within ${GOAL}x Chromium's median (${ms(c.median * GOAL)}): ${medianRatio <= GOAL ? "met" : "not met"}; ` +
        `within ${GOAL}x its CPU (${(browsed.cpuPerSecond * GOAL).toFixed(3)} s/s): ${cpuRatio <= GOAL ? "met" : "not met"}`,
    );
  } finally {
    await cleanUp();
  }
}

if (process.getuid?.() === 0 && process.env.QUORVANE_NETNS !== "1") {
  process.exitCode = await runIsolated(self, "ip link set lo up");
} else {
  await main();
}
