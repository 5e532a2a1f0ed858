// The badge scan in the real program window: the robot's video reaches the
// control screen through the shell's own WebRTC layer, the recognition
// worker runs OpenCV's WebAssembly build under the window's content
// security policy, and the operator presses "Scan marquelle": the badge on
// the simulated robot's card is found and framed over the video, the card
// shows its record, and the worker goes on tracking it. A screenshot goes
// under test-artifacts/.
//
// Run as root, the test re-runs itself in a network namespace of its own
// (lib/netns.mjs), so that no packet can leave the machine.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { standInBadges } from "../../testing/lib/badges.mjs";
import { startServices } from "../../testing/services.mjs";
import { lightRobotVideo, scanAndTrack } from "./lib/marquelleScan.mjs";
import { mustIsolate, runIsolated } from "./lib/netns.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { openControlFromMenu, signInByStorage } from "./lib/signedIn.mjs";
import { startDesktop } from "./lib/window.mjs";

const self = fileURLToPath(import.meta.url);
const deployment = JSON.parse(
  readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"),
);
const shown = standInBadges(1)[0];

/**
 * Page script: how long the picture the scan reads (the decoder's canvas,
 * unseen while the window draws the video itself) took to show five
 * different pictures, at most five seconds. The robot sends 25 a second.
 */
const fivePicturesMs = `
  const canvas = document.querySelector("canvas.rc-video-surface");
  const context = canvas.getContext("2d", { willReadFrequently: true });
  const sums = new Set();
  const start = performance.now();
  while (sums.size < 5 && performance.now() - start < 5000) {
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let sum = 0;
    for (let i = 0; i < data.length; i += 4 * 37) sum = (sum * 31 + data[i] + data[i + 1]) | 0;
    sums.add(sum);
    await new Promise((resolve) => setTimeout(resolve, 40));
  }
  return { pictures: sums.size, ms: Math.round(performance.now() - start) };`;

if (mustIsolate()) {
  runIsolated(
    "the badge scan in the program window (isolated network namespace)",
    self,
    { timeoutMs: 420_000 },
  );
} else {
  describe("the badge scan in the program window", () => {
    let services;
    let desktop;

    before(async () => {
      services = await startServices(deployment, { demo: true });
      lightRobotVideo(services);
      desktop = await startDesktop();
      await signInByStorage(desktop.app.probe);
    });

    after(async () => {
      await desktop?.stop();
      await services?.stop();
    });

    it("finds, frames and tracks the robot's badge and shows its card", async (t) => {
      const { probe } = desktop.app;
      assert.equal(await openControlFromMenu(probe), "TSD-9651");
      await scanAndTrack(t, probe, shown.id, "window-marquelle-scan-1280x800", {
        // The scan reads the robot's pictures as they come, not one a
        // second as the canvas is kept while nobody reads it.
        whileTracking: async () => {
          const seen = await probe.eval(fivePicturesMs);
          assert.ok(
            seen.pictures === 5 && seen.ms < 3000,
            `the scan's pictures lag the video: ${JSON.stringify(seen)}`,
          );
        },
      });
    });
  });
}
