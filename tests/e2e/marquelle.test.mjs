// The badge scan on the shipped control screen, in Chromium against the
// stand-ins: the simulated robot's camera shows the first badge of the
// core's catalogue on a slowly moving card; the operator presses "Scan
// marquelle", the worker finds the badge, a frame is drawn over it, the card
// shows its record, and the worker goes on tracking it. A screenshot goes
// under test-artifacts/.
//
// Chromium runs without Playwright (lib/pipeChromium.mjs): Playwright
// attaches to every worker, which makes the recognition worker's start
// several times slower than in a user's browser.
//
// Run as root, the test re-runs itself in a network namespace of its own
// (lib/netns.mjs), so that no packet can leave the machine.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { standInBadges } from "../../testing/lib/badges.mjs";
import { startServices } from "../../testing/services.mjs";
import { lightRobotVideo, scanAndTrack } from "./lib/marquelleScan.mjs";
import { mustIsolate, runIsolated, webrtcChromiumArgs } from "./lib/netns.mjs";
import { repoRoot, uiDist } from "./lib/paths.mjs";
import { startPipeChromium } from "./lib/pipeChromium.mjs";
import { startStaticServer } from "./lib/server.mjs";
import { openControlFromMenu, signInByStorage } from "./lib/signedIn.mjs";
import { pageBooted } from "./lib/window.mjs";

const self = fileURLToPath(import.meta.url);
const deployment = JSON.parse(
  readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"),
);
const shown = standInBadges(1)[0];

if (mustIsolate()) {
  runIsolated("the badge scan in Chromium (isolated network namespace)", self, {
    timeoutMs: 420_000,
  });
} else {
  describe("the badge scan in Chromium", () => {
    let services;
    let site;
    let chromium;

    before(async () => {
      services = await startServices(deployment, { demo: true });
      lightRobotVideo(services);
      site = await startStaticServer(uiDist());
      chromium = await startPipeChromium({ args: webrtcChromiumArgs });
    });

    after(async () => {
      await chromium?.close();
      await site?.close();
      await services?.stop();
    });

    test("finds, frames and tracks the robot's badge and shows its card", async (t) => {
      const { page, problems } = chromium;
      await page.goto(site.url);
      await page.waitFor(pageBooted, { timeout: 30_000 });
      await signInByStorage(page);
      assert.equal(await openControlFromMenu(page), "TSD-9651");
      await scanAndTrack(t, page, shown.id, "marquelle-scan-1280x800");
      assert.deepEqual(problems, [], "the page reported problems");
    });
  });
}
