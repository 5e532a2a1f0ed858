// What an operator's presses of the scan key meet in the real program
// window: the robot's video plays on the control screen, the key is pressed
// again and again as an operator would, and for each press the bench prints
// how long the attempt took from the press to its worker's `ready`
// (SEARCHING), to the badge framed (IDENTIFIED), and how it ended. Prints
// figures, not verdicts: the last line counts the attempts that missed a
// deadline (UNAVAILABLE) and those that found no badge.
//
// Each attempt starts a fresh recognition worker, so each press pays the
// worker's start; run it on the cores a small machine has, e.g.
//   taskset -c 6,7 nice -n 10 node tests/bench/scanPress.mjs
// QUORVANE_TEST_PROGRAM names another build to compare (tests/e2e/lib/window.mjs).
//
// As root the bench re-runs itself in a network namespace with only
// loopback (the stand-ins use the fixed ports of deploy/local.json).
//
// Usage: node tests/bench/scanPress.mjs [--presses N] [--first-after MS]
//   --presses      attempts to make (default 10)
//   --first-after  how long the video plays before the first press (default 3000)

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { percentile } from "./lib/figures.mjs";
import { runBench } from "./lib/robotVideo.mjs";
import { standInBadges } from "../../testing/lib/badges.mjs";
import { startServices } from "../../testing/services.mjs";
import { lightRobotVideo } from "../e2e/lib/marquelleScan.mjs";
import { repoRoot } from "../e2e/lib/paths.mjs";
import { openControlFromMenu, signInByStorage } from "../e2e/lib/signedIn.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";

const self = fileURLToPath(import.meta.url);
/** Longer than any attempt can last under the controller's own deadlines. */
const ATTEMPT_MS = 90_000;

function option(name, fallback, least) {
  const index = process.argv.indexOf(name);
  const value = index < 0 ? fallback : Number(process.argv[index + 1]);
  if (!Number.isInteger(value) || value < least)
    throw new Error(`${name} needs a whole number of at least ${least}`);
  return value;
}

/**
 * Page script: records every status the scan reports on the video, with
 * the page's clock, from now on.
 */
const recordStatuses = `
  const video = document.querySelector("video.rc-video-p4");
  window.__scanStatuses = [];
  new MutationObserver(() => {
    window.__scanStatuses.push({ status: video.dataset.visionStatus ?? null, at: performance.now() });
  }).observe(video, { attributes: true, attributeFilter: ["data-vision-status"] });
  return true;`;

/**
 * Page script: presses the scan key once the key is enabled and the video
 * plays, and answers the press's time, or null until then.
 */
const press = `
  const video = document.querySelector("video.rc-video-p4");
  const key = document.querySelector(".rc-scan-key");
  if (!key || key.disabled || !video || video.paused || video.readyState < 2) return null;
  const at = performance.now();
  key.click();
  return at;`;

/** Page script: the statuses recorded since `since` (page clock) and whether a badge is held. */
const since = (at) => `
  return {
    statuses: window.__scanStatuses.filter((s) => s.at >= ${at}),
    held: document.querySelector('[aria-label="Identified marquelle"]')?.getAttribute("data-marquelle-id") ?? null,
    now: performance.now(),
  };`;

/** Statuses that end an attempt. */
const endings = new Set([
  "unavailable",
  "not-found",
  "lost",
  "no-frame",
  "idle",
  "paused",
]);

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ms = (value) => (value === null ? "-" : String(Math.round(value)));

/** One press: the times from the press to `searching` and `tracking`, and the attempt's end. */
async function attempt(probe, badgeId) {
  let pressedAt = null;
  const limit = Date.now() + ATTEMPT_MS;
  while ((pressedAt = await probe.eval(press)) === null) {
    if (Date.now() > limit)
      throw new Error("the scan key stayed disabled or the video stopped");
    await pause(100);
  }
  for (;;) {
    const seen = await probe.eval(since(pressedAt));
    const first = (status) =>
      seen.statuses.find((s) => s.status === status)?.at ?? null;
    const searching = first("searching");
    const tracking = first("tracking");
    const ended = seen.statuses.find(
      (s) => endings.has(s.status) && s.at > pressedAt,
    );
    const found = tracking !== null && seen.held === badgeId;
    if (found || ended !== undefined || Date.now() > limit) {
      return {
        readyMs: searching === null ? null : searching - pressedAt,
        foundMs: found ? tracking - pressedAt : null,
        end: found ? "tracking" : (ended?.status ?? "still running"),
        endMs: ended === undefined ? null : ended.at - pressedAt,
      };
    }
    await pause(50);
  }
}

async function main() {
  const presses = option("--presses", 10, 1);
  const firstAfter = option("--first-after", 3000, 0);
  const badge = standInBadges(1)[0];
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
    const opened = Date.now();
    await openControlFromMenu(probe);
    await probe.waitFor(
      `return document.querySelector("video.rc-video-p4")?.videoWidth > 0;`,
      { timeout: 60_000 },
    );
    console.log(
      `the robot's video showed ${Date.now() - opened} ms after the control screen was asked for`,
    );
    await probe.eval(recordStatuses);
    await pause(firstAfter);
    const runs = [];
    for (let n = 1; n <= presses; n += 1) {
      const run = await attempt(probe, badge.id);
      runs.push(run);
      console.log(
        `press ${String(n).padStart(2)}: ready ${ms(run.readyMs)} ms, badge framed ${ms(run.foundMs)} ms, ` +
          `ended ${run.end}${run.endMs === null ? "" : ` after ${ms(run.endMs)} ms`}`,
      );
      // The next press starts a new attempt; a held badge is first let go,
      // as the key does when pressed while one is held.
      if ((await probe.eval(since(0))).held !== null) {
        await probe.eval(
          `document.querySelector(".rc-scan-key")?.click(); return true;`,
        );
      }
      await pause(1000);
    }
    const ready = runs
      .map((r) => r.readyMs)
      .filter((v) => v !== null)
      .sort((a, b) => a - b);
    const count = (end) => runs.filter((r) => r.end === end).length;
    console.log(
      `ready after ${ready.length} of ${presses} presses: median ${ms(percentile(ready, 50) ?? null)} ms, ` +
        `slowest ${ms(ready.at(-1) ?? null)} ms; badge framed on ${count("tracking")}; ` +
        `unavailable ${count("unavailable")}, not found ${count("not-found")}, lost ${count("lost")}`,
    );
  } finally {
    await desktop?.stop();
    await services.stop();
  }
}

await runBench(self, main);
