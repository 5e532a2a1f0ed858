// What watching costs the renter: the demo robot is rented to a second
// account, whose program (the real window, then Chromium) drives it while 0,
// 1 and 4 operators watch in Chromium. For each count it prints the CPU
// seconds per second of the renter's process tree, as a ratio to no viewers,
// and the glass-to-glass latency of the renter's own picture beside that of
// a viewer's copy. Prints figures, not verdicts.
//
// - The robot (the stand-in services, its WebRTC peer and encoders) runs in
//   a process of its own (lib/robotProcess.mjs), as in the video benches.
// - The viewers are pages of one Chromium of their own, never the renter's
//   browser, so the renter's tree holds only what the renter does.
// - CPU is utime + stime from /proc over the renter's tree during a quiet
//   stretch; latency is read afterwards, from the picture each side shows
//   (each frame once, when first seen, the wall-clock time then less the
//   robot's stamp, testing/hub/media/stamp.mjs; the window's off its X
//   display, tests/e2e/lib/screen.mjs, Chromium's at its first paint),
//   first the renter's, then the first viewer's, so the reading never falls
//   into the CPU stretch.
//
// Run as root, the bench re-runs itself in a network namespace that holds
// only loopback plus the veth pair Chromium needs to gather candidates.
//
// Usage: node tests/bench/observer-cost.mjs [--viewers 0,1,4]
//          [--renter window,chromium] [--seconds S]
//   (viewer counts in rising order; S seconds per reading, default 8)

import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { demoAccount } from "../../testing/core/state.mjs";
import { readStamp } from "../../testing/hub/media/stamp.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { demoRenter } from "../../testing/observation.mjs";
import { openRobotFromMenu } from "../e2e/lib/controlPage.mjs";
import { webrtcChromiumArgs } from "../e2e/lib/netns.mjs";
import { uiDist } from "../e2e/lib/paths.mjs";
import { startStaticServer } from "../e2e/lib/server.mjs";
import { openControlFromMenu, signInByStorage } from "../e2e/lib/signedIn.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";
import { cleanupStack } from "./lib/cleanups.mjs";
import { numberArg, summary } from "./lib/figures.mjs";
import { browserPid, cpuOver } from "./lib/processCpu.mjs";
import { startRobotProcess } from "./lib/robotProcess.mjs";
import { addNamespaceVeth, runBench } from "./lib/robotVideo.mjs";
import {
  collectFrames,
  ROBOT_ID,
  watchWindowFrames,
} from "./lib/videoSides.mjs";

const self = fileURLToPath(import.meta.url);
/** Time after a viewer joins before a reading: its copy's encoder settles. */
const SETTLE_MS = 4000;
const VIDEO = `document.querySelector("video.rc-video-p4")`;

function listOption(name, fallback) {
  const index = process.argv.indexOf(name);
  return index < 0 ? fallback : process.argv[index + 1].split(",");
}

const loadAverage = () =>
  readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const ms = (value) => (value == null ? "-" : `${value.toFixed(1)} ms`);

/** A Chromium context signed in with `token`, with the stamp reader in its pages. */
async function signedInContext(browser, token) {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
  });
  context.setDefaultNavigationTimeout(90_000);
  context.setDefaultTimeout(90_000);
  await context.addInitScript(
    ([key, value]) => localStorage.setItem(key, value),
    ["tormvale.auth_token", token],
  );
  await context.addInitScript(`window.readStamp = ${readStamp.toString()};`);
  return context;
}

/** A page's side: `collect(options)` runs `collectFrames` on its control screen. */
const pageSide = (page) => ({
  collect: (options) =>
    page.evaluate(collectFrames, { source: "control", ...options }),
  size: () =>
    page.evaluate(() => {
      const v = document.querySelector("video.rc-video-p4");
      return `${v.videoWidth}x${v.videoHeight}`;
    }),
});

/** The renter in the program window, its controls unlocked and its picture playing. */
async function windowRenter(cleanups) {
  const desktop = await startDesktop();
  cleanups.push(() => desktop.stop());
  const { probe } = desktop.app;
  await signInByStorage(probe, issueSessionToken(demoRenter));
  const shown = await openControlFromMenu(probe);
  if (shown !== ROBOT_ID)
    throw new Error(`the control screen shows ${shown}, not ${ROBOT_ID}`);
  await probe.waitFor(
    `return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null && ${VIDEO}?.videoWidth > 0;`,
    // A loaded machine may take minutes to bring the picture up.
    { timeout: 180_000 },
  );
  return {
    pid: desktop.app.child.pid,
    // Its picture is read off its screen, as the operator sees it.
    collect: async (options) =>
      (await watchWindowFrames(probe, desktop.display.display, options))
        .finished,
  };
}

/** The renter in a Chromium of its own, on the built page. */
async function chromiumRenter(site, cleanups) {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: webrtcChromiumArgs,
  });
  cleanups.push(() => browser.close());
  // Taken now, while it is the only browser this process started.
  const pid = browserPid();
  const context = await signedInContext(browser, issueSessionToken(demoRenter));
  const page = await context.newPage();
  await openRobotFromMenu(page, { site, robotId: ROBOT_ID });
  await page
    .locator(".rc-control-quorvane:not(.is-locked)")
    .waitFor({ timeout: 30_000 });
  await page.waitForFunction(
    () => document.querySelector("video.rc-video-p4")?.videoWidth > 0,
    null,
    { timeout: 60_000 },
  );
  return { pid, ...pageSide(page) };
}

/** One more operator watching in `browser`, its copy of the picture playing. */
async function openViewer(browser, site) {
  const context = await signedInContext(
    browser,
    issueSessionToken(demoAccount),
  );
  const page = await context.newPage();
  await openRobotFromMenu(page, { site, robotId: ROBOT_ID });
  await page
    .getByRole("region", { name: "Operator observation" })
    .waitFor({ timeout: 30_000 });
  await page.waitForFunction(
    () => document.querySelector("video.rc-video-p4")?.videoWidth > 0,
    null,
    { timeout: 90_000 },
  );
  return pageSide(page);
}

/** Latency figures and distinct frames per second of one reading. */
function latency(run) {
  const figures = summary(run.frames.map(([at, stamp]) => at - stamp));
  return {
    ...figures,
    fps: run.frames.length / (run.wallMs / 1000),
    unreadable: run.unreadable,
  };
}

/** The readings of one renter at each viewer count. */
async function measure(label, renter, viewerBrowser, site, counts, seconds) {
  const viewers = [];
  const rows = [];
  const reading = { ms: seconds * 1000, timeoutMs: seconds * 1000 + 30_000 };
  for (const count of counts) {
    try {
      while (viewers.length < count)
        viewers.push(await openViewer(viewerBrowser, site));
    } catch (error) {
      // A loaded machine may not bring up every viewer: the readings so far stand.
      console.log(
        `  renter in ${label}: viewer ${viewers.length + 1} did not start: ${error.message.split("\n")[0]}`,
      );
      break;
    }
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const cpu = await cpuOver(renter.pid, seconds * 1000);
    const own = latency(await renter.collect(reading));
    const watched =
      count > 0
        ? {
            ...latency(await viewers[0].collect(reading)),
            size: await viewers[0].size(),
          }
        : null;
    rows.push({ count, cpu: cpu.perSecond, own, watched });
    console.error(`  (${label}: ${count} viewers read)`);
  }
  return rows;
}

function print(label, rows) {
  if (rows.length === 0) return;
  const base = rows.find((r) => r.count === 0) ?? rows[0];
  console.log(`  renter in ${label}:`);
  for (const { count, cpu, own, watched } of rows) {
    const perViewer =
      count > base.count
        ? `, ${(((cpu / base.cpu - 1) / (count - base.count)) * 100).toFixed(1)}% per viewer`
        : "";
    console.log(
      `    ${String(count).padStart(2)} viewers  CPU ${cpu.toFixed(3)} s/s  ratio ${(cpu / base.cpu).toFixed(3)}${perViewer}`,
    );
    console.log(
      `               renter  median ${ms(own.median).padStart(9)}  p99 ${ms(own.p99).padStart(9)}  ${own.fps.toFixed(1)} fps` +
        `  (median ${own.median - base.own.median >= 0 ? "+" : ""}${(own.median - base.own.median).toFixed(1)} ms on ${base.count} viewers)`,
    );
    if (watched)
      console.log(
        `               viewer  median ${ms(watched.median).padStart(9)}  p99 ${ms(watched.p99).padStart(9)}  ${watched.fps.toFixed(1)} fps` +
          `  ${watched.size}, unreadable polls ${watched.unreadable}`,
      );
  }
}

async function main() {
  const counts = listOption("--viewers", ["0", "1", "4"]).map(Number);
  if (
    counts.some(
      (n, i) => !Number.isInteger(n) || n < 0 || n < (counts[i - 1] ?? 0),
    )
  )
    throw new Error(
      "--viewers needs whole numbers in rising order, like 0,1,4",
    );
  const renters = listOption("--renter", ["window", "chromium"]);
  const seconds = numberArg("--seconds", 8, { min: 2, whole: false });
  const { cleanups, cleanUp } = cleanupStack();

  try {
    addNamespaceVeth();
    const robot = await startRobotProcess();
    cleanups.push(() => robot.stop());
    await robot.rent();
    const site = await startStaticServer(uiDist());
    cleanups.push(() => site.close());

    console.log(
      `observation cost: the demo robot rented, viewers in one headless Chromium, ${seconds} s per reading ` +
        `after ${SETTLE_MS / 1000} s settling; load average ${loadAverage()} at the start`,
    );
    for (const which of renters) {
      // What this renter started ends before the next one starts.
      const mark = cleanups.length;
      const renter =
        which === "window"
          ? await windowRenter(cleanups)
          : await chromiumRenter(site, cleanups);
      const viewerBrowser = await chromium.launch({
        executablePath: "/usr/bin/chromium",
        args: webrtcChromiumArgs,
      });
      cleanups.push(() => viewerBrowser.close());
      const label = which === "window" ? "the window" : "Chromium";
      print(
        label,
        await measure(label, renter, viewerBrowser, site, counts, seconds),
      );
      console.log(`    (load average ${loadAverage()})`);
      while (cleanups.length > mark) await cleanups.pop()();
    }
  } finally {
    await cleanUp();
  }
}

await runBench(self, main);
