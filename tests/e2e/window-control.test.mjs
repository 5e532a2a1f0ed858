// The whole control screen in the real program window against the stand-ins:
// the S3 robot's JPEG frames drawn on the screen's canvas (decoded by the
// window's own engine), and one speaker sound played through the P4 robot's
// session, which the robot hears. Screenshots go under test-artifacts/.
//
// Run as root, the test re-runs itself inside a network namespace that holds
// only loopback, so no packet can leave the machine.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { until } from "../../testing/lib/until.mjs";
import { startServices } from "../../testing/services.mjs";
import { artifactsDir } from "./lib/artifacts.mjs";
import { mustIsolate, runIsolated } from "./lib/netns.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { openControlFromMenu, reloadPage, signInByStorage } from "./lib/signedIn.mjs";
import { startDesktop } from "./lib/window.mjs";

const self = fileURLToPath(import.meta.url);
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const P4_ROBOT = "TSD-9651";
const S3_ROBOT = "TSD-1847";

const rosterLoaded = `return Object.keys(localStorage).some((key) => key.includes("operator_tessirods_cache"))
  && localStorage.getItem("tormvale.activeTessirodId") !== null;`;

/**
 * The stand-ins and the program for one suite, signed in with the menu on
 * `robotId`; `audio` gives the window a private sound server.
 */
function desktopOn(robotId, { audio = false } = {}) {
  const state = { services: null, hub: null, desktop: null };
  before(async () => {
    state.services = await startServices(deployment, { demo: true });
    state.hub = state.services.list.find((s) => s.name === "hub").server;
    state.desktop = await startDesktop({ audio });
    const { probe } = state.desktop.app;
    await signInByStorage(probe);
    // Once the roster has loaded, the menu is pointed at the robot and the
    // page reloaded, so that it opens with the roster and that selection.
    await probe.waitFor(rosterLoaded);
    await reloadPage(
      probe,
      `localStorage.setItem("tormvale.activeTessirodId", ${JSON.stringify(robotId)});`,
    );
    await probe.waitFor(rosterLoaded);
    await probe.waitFor(`return [...document.querySelectorAll(".menu-item-title")]
      .some((title) => title.textContent === "TESSIROD CONTROL");`);
  });
  after(async () => {
    await state.desktop?.stop();
    await state.services?.stop();
  });
  return state;
}

// The canvas's size and how much of a row across the ground is lit.
const CANVAS = `
  const c = document.querySelector("canvas.rc-video-canvas");
  if (!c || c.hidden || c.width === 0) return null;
  const row = c.getContext("2d").getImageData(0, Math.round(c.height * 0.75), c.width, 1).data;
  let sum = 0;
  for (let i = 0; i < row.length; i += 4) sum += row[i] + row[i + 1] + row[i + 2];
  return { width: c.width, height: c.height, ground: sum / (row.length / 4) / 3 };`;

if (mustIsolate()) {
  runIsolated("the whole control screen in the program window (loopback-only network namespace)", self, {
    timeoutMs: 400_000,
  });
} else {
  describe("the S3 robot's video in the program window", () => {
    const on = desktopOn(S3_ROBOT);

    it("draws the robot's JPEG frames on the canvas and follows a size key", async () => {
      const { probe } = on.desktop.app;
      assert.equal(await openControlFromMenu(probe), S3_ROBOT);
      const first = await probe.waitFor(`${CANVAS}`, { timeout: 30000 });
      assert.deepEqual([first.width, first.height], [320, 240]);
      assert.ok(first.ground > 40, `the ground reads ${first.ground}`);

      await probe.waitFor(
        `return !document.querySelector(".rc-control-quorvane")?.classList.contains("is-locked");`,
        { timeout: 15000 },
      );
      await probe.waitFor(`const key = document.querySelector('[aria-label="Video resolution 640×480"]');
        return key !== null && !key.disabled;`);
      await probe.eval(`document.querySelector('[aria-label="Video resolution 640×480"]').click();
        return true;`);
      const larger = await probe.waitFor(`const shown = (() => { ${CANVAS} })();
        return shown !== null && shown.width === 640 && shown;`, { timeout: 15000 });
      assert.equal(larger.height, 480);
      const [camera] = on.hub.controls.media.cameras();
      assert.equal(camera.framesize, 8);

      mkdirSync(artifactsDir, { recursive: true });
      await probe.eval(`await document.fonts.ready; return true;`);
      await probe.snapshot(path.join(artifactsDir, "window-control-s3-1280x800.png"));
    });
  });

  describe("the P4 robot's speaker in the program window", () => {
    const on = desktopOn(P4_ROBOT, { audio: true });

    it("plays a speaker sound that the robot hears", async () => {
      const { probe } = on.desktop.app;
      assert.equal(await openControlFromMenu(probe), P4_ROBOT);
      await probe.waitFor(
        `const key = document.querySelector('[aria-label="Open robot speaker sounds"]');
         return key !== null && !key.disabled;`,
        { timeout: 30000 },
      );
      await probe.eval(`document.querySelector('[aria-label="Open robot speaker sounds"]').click();
        return true;`);
      await probe.waitFor(`return document.querySelector(".rc-sound-modal") !== null;`);
      const robotSession = () => on.hub.controls.media.sessions()[0] ?? {};
      try {
        // Opening the dialog was the operator's first press on the screen:
        // from it both the speaker's audio and the outgoing encoder run, and
        // the robot receives (silent) packets before any sound is chosen.
        await until(() => (robotSession().speakerPackets ?? 0) >= 50, {
          what: "a second of outgoing audio before the first sound",
          timeoutMs: 15000,
        });
        // The page hands the run of silence over once and the window sends
        // it on at the packets' own pace: fifty 20 ms packets a second.
        const paced = async (what) => {
          const before = robotSession().speakerPackets ?? 0;
          await new Promise((resolve) => setTimeout(resolve, 2000));
          const count = (robotSession().speakerPackets ?? 0) - before;
          assert.ok(count >= 80 && count <= 120, `${count} packets in 2 s ${what}`);
        };
        await paced("of silence before the first sound");
        // The sound is a 35 ms cue, played in the speaker's audio context
        // and cut into packets there, off the page's main thread: one press
        // is heard, however busy the page or the machine.
        await probe.eval(`[...document.querySelectorAll(".rc-sound-file-list button")]
            .find((b) => b.textContent === "wap1").click();
          return true;`);
        await until(() => (robotSession().speakerPeak ?? 0) > 0.05, {
          what: "the robot's speaker to hear the sound",
          timeoutMs: 10000,
        });
        await paced("of silence after the sound");
      } catch (error) {
        const status = await probe.eval(
          `return document.querySelector(".rc-console-message")?.textContent ?? null;`,
        );
        throw new Error(
          `${error.message}\nrobot: ${JSON.stringify(on.hub.controls.media.sessions())}\nlog: ${status}`,
        );
      }
    });
  });
}
