// The live programme's video limits from the real program window: whatever
// the robot's resolution setting, the stand-in live server receives a
// picture within 960x544, at most 25 frames a second and at most 1.2 Mbit/s.
// A stream that already keeps within them is forwarded as the robot sent
// it; a larger or faster one is encoded again by the window.
//
// Run as root, the test re-runs itself inside a network namespace that holds
// only loopback, so no packet can leave the machine.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { until } from "../../testing/lib/until.mjs";
import { startServices } from "../../testing/services.mjs";
import { isolate, rerunIsolated } from "./lib/isolate.mjs";
import { configureLive } from "./lib/liveConfig.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { openControlFromMenu, signInByStorage } from "./lib/signedIn.mjs";
import { startDesktop } from "./lib/window.mjs";

const self = fileURLToPath(import.meta.url);
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const robotId = "TSD-9651";

if (isolate) {
  rerunIsolated(self, "the live video limits from the program window", 540000);
} else {
  describe("the live video limits from the program window", () => {
    let services;
    let hub;
    let live;

    before(async () => {
      services = await startServices(deployment, { demo: true });
      hub = services.list.find((s) => s.name === "hub").server;
      live = services.list.find((s) => s.name === "live").server;
    });

    after(async () => {
      await services?.stop();
    });

    /** What the live server receives from a new window showing the robot's `profile`. */
    async function measure(profile) {
      const desktop = await startDesktop();
      try {
        configureLive(desktop);
        const { probe } = desktop.app;
        await signInByStorage(probe);
        const first = live.received.publications.length;
        assert.equal(await openControlFromMenu(probe), robotId);
        // The publication that carries the pictures (an attempt may end
        // before them while the robot's stream starts).
        let entry;
        await until(
          () =>
            (entry = live.received.publications
              .slice(first)
              .find((p) => p.publication.counts.frames >= 25)) !== undefined,
          { timeoutMs: 90000, what: `the pictures of ${profile} at the live server` },
        );
        const { publication } = entry;
        // Rates over at least eight seconds of the running publication, in
        // the stream's own time: a loaded machine delivers pictures in
        // bunches, which a count by the wall clock would read as a higher
        // frame rate than the stream has.
        const from = { ...publication.counts };
        await new Promise((resolve) => setTimeout(resolve, 8000));
        const to = { ...publication.counts };
        const seconds = (to.mediaMs - from.mediaMs) / 1000;
        return {
          seconds,
          width: to.width,
          height: to.height,
          fps: (to.frames - from.frames) / seconds,
          bitrate: ((to.bytes - from.bytes) * 8) / seconds,
        };
      } finally {
        await desktop.stop();
      }
    }

    const measured = {};
    before(async () => {
      try {
        for (const profile of ["544p25", "720p30", "1080p30"]) {
          // The robot offers only this profile, so a new window opens it.
          hub.controls.media.setProfiles([profile]);
          measured[profile] = await measure(profile);
        }
      } finally {
        hub.controls.media.reset();
      }
    });

    it("keeps the published video within 960x544 and 1.2 Mbit/s at every resolution setting", (t) => {
      t.diagnostic(`received: ${JSON.stringify(measured)}`);
      for (const [profile, m] of Object.entries(measured)) {
        const text = `${profile}: ${JSON.stringify(m)}`;
        assert.ok(m.width > 0 && m.width <= 960 && m.height > 0 && m.height <= 544, text);
        assert.ok(m.fps > 5, text);
        // A stream capped at the limit may spend its encoder's buffer (the
        // stand-in robot's holds half a second at its rate) inside the
        // measured span, on top of the span's own share.
        const burst = (m.seconds + 0.5) / m.seconds;
        assert.ok(m.bitrate > 100_000 && m.bitrate <= 1_200_000 * burst, text);
      }
      // The larger settings arrive scaled to fit, not cropped or left small.
      assert.deepEqual(
        [measured["720p30"].width, measured["1080p30"].width],
        [960, 960],
        JSON.stringify(measured),
      );
    });

    it("keeps the published video at 25 frames a second at most at every resolution setting", () => {
      for (const [profile, m] of Object.entries(measured)) {
        // The pictures keep the times they arrived at, and the rate lets a
        // picture through once its slot has come, so each end of the
        // measured span can lie up to a robot's frame (1/30 s) and some
        // delivery jitter off its slot: 50 ms an end of slack. A stream
        // that kept the robot's 30 frames a second would read 30.
        const slack = (m.seconds + 0.1) / m.seconds;
        assert.ok(m.fps <= 25 * slack, `${profile}: ${JSON.stringify(m)}`);
      }
    });
  });
}
