// The hub link reconnecting again and again in the real program window, with
// the robot's video: the stand-in hub closes the transport under the page's
// socket as a network fault would, the page's client reconnects by itself,
// and control and the video come back each time. What one connection left
// behind in the page would grow the window's web process with every
// reconnection; its resident memory must stay flat.
//
// Run as root, the test re-runs itself inside a network namespace that holds
// only loopback, so no packet can leave the machine.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { startServices } from "../../testing/services.mjs";
import { isolate, rerunIsolated } from "./lib/isolate.mjs";
import { repoRoot } from "./lib/paths.mjs";
import {
  keepPageRecord,
  mb,
  reconnect,
  settledRss,
  unlocked,
  videoShown,
  webProcess,
} from "./lib/reconnect.mjs";
import { openControlFromMenu, signInByStorage } from "./lib/signedIn.mjs";
import { addressSanitized, startDesktop } from "./lib/window.mjs";

const self = fileURLToPath(import.meta.url);
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));

const WARM_UP = 4;
const RECONNECTIONS = 20;
// The resident size is read after every reconnection, just after a
// collection. A reading still moves by 10 to 20 MB with the media stack's
// buffers on a busy machine, and the engine at times takes a block of some
// 50 MB in one step and keeps it. A leak grows steadily: both the slope of the
// line that fits all readings best and the floor (the lowest of the last few
// readings against the lowest of the first few) rise with it. What one
// session left behind was about 3 MB; the budget is 2 MB a reconnection, on
// both. Flat runs under load reached a slope of 1.6 MB and a floor of 19 MB
// over 15 reconnections, and a run with one step 2.7 MB and 27 MB.
const BUDGET_PER_RECONNECTION = 2 * 1024 * 1024;
const FLOOR_READINGS = 5;

/** The slope, per reading, of the least-squares line through `readings`. */
function slope(readings) {
  const mid = (readings.length - 1) / 2;
  const mean = readings.reduce((sum, r) => sum + r, 0) / readings.length;
  let covariance = 0;
  let variance = 0;
  readings.forEach((r, i) => {
    covariance += (i - mid) * (r - mean);
    variance += (i - mid) ** 2;
  });
  return covariance / variance;
}

if (isolate) {
  rerunIsolated(self, "reconnecting the hub link in the program window", 540_000);
} else {
  describe("reconnecting the hub link in the program window", () => {
    const suite = {};
    before(async () => {
      suite.services = await startServices(deployment, { demo: true });
      suite.hub = suite.services.list.find((s) => s.name === "hub").server;
      suite.desktop = await startDesktop();
      await signInByStorage(suite.desktop.app.probe);
    });
    after(async () => {
      await suite.desktop?.stop();
      await suite.services?.stop();
    });

    it(
      "keeps the web process's memory flat over many reconnections",
      { skip: addressSanitized && "the sanitizer's quarantine holds freed memory" },
      async (t) => {
        const { probe, child } = suite.desktop.app;
        await openControlFromMenu(probe);
        await keepPageRecord(probe);
        await probe.waitFor(unlocked, { timeout: 90_000 });
        await probe.waitFor(videoShown, { timeout: 90_000 });
        const web = webProcess(child.pid);
        // The first reconnections bring the engine's caches and the
        // allocator to their working size.
        for (let i = 0; i < WARM_UP; i += 1) await reconnect(probe, suite.hub);
        const readings = [];
        for (let i = 0; i < RECONNECTIONS; i += 1) {
          await reconnect(probe, suite.hub);
          readings.push(await settledRss(probe, web));
        }
        const growth = slope(readings);
        const between = RECONNECTIONS - FLOOR_READINGS;
        const floor =
          Math.min(...readings.slice(-FLOOR_READINGS)) -
          Math.min(...readings.slice(0, FLOOR_READINGS));
        t.diagnostic(`resident after each reconnection: ${readings.map(mb).join(", ")}`);
        const warnings = await probe.eval("return window.__warnings ?? [];");
        t.diagnostic(`the page's warnings: ${JSON.stringify(warnings)}`);
        assert.ok(
          growth < BUDGET_PER_RECONNECTION || floor < between * BUDGET_PER_RECONNECTION,
          `the web process grew ${mb(growth)} a reconnection, its floor ${mb(floor)} over ${between} reconnections; readings ${readings.map(mb).join(", ")}`,
        );
      },
    );
  });
}
