// The robot's video and instruments on the shipped control screen, in
// Chromium against the stand-ins with the demo robot's WebRTC media: the
// operator opens the robot from the menu, its H.264 frames decode in the
// screen's video element, and the head-up instruments show the simulated
// telemetry. A screenshot at 1280 x 800 goes under test-artifacts/.
//
// Run as root, the test re-runs itself in a network namespace of its own
// (lib/netns.mjs), so that no packet can leave the machine.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { demoAccount } from "../../testing/core/state.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { startServices } from "../../testing/services.mjs";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { openRobotFromMenu } from "./lib/controlPage.mjs";
import { presentFrames } from "./lib/frames.mjs";
import { mustIsolate, runIsolated, webrtcChromiumArgs } from "./lib/netns.mjs";
import { openPage } from "./lib/page.mjs";
import { repoRoot, uiDist } from "./lib/paths.mjs";
import { startStaticServer } from "./lib/server.mjs";

const self = fileURLToPath(import.meta.url);
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const robotId = "TSD-9651";

if (mustIsolate()) {
  runIsolated("the control screen's video in Chromium (isolated network namespace)", self);
} else {
  describe("the control screen's video in Chromium", () => {
    let services;
    let hub;
    let site;
    let browser;

    before(async () => {
      services = await startServices(deployment, { demo: true });
      hub = services.list.find((s) => s.name === "hub").server;
      site = await startStaticServer(uiDist());
      browser = await chromium.launch({
        executablePath: "/usr/bin/chromium",
        args: webrtcChromiumArgs,
      });
    });

    after(async () => {
      await browser?.close();
      await site?.close();
      await services?.stop();
    });

    test("the demo robot's video plays under the instruments", async (t) => {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      t.after(() => context.close());
      await context.addInitScript(
        ([key, value]) => localStorage.setItem(key, value),
        ["tormvale.auth_token", issueSessionToken(demoAccount)],
      );
      const page = await openPage(t, context);
      await openRobotFromMenu(page, { site, robotId });

      // The session opens and the robot's video shows in place of the placeholder.
      const video = page.locator("video.rc-video-p4");
      await video.waitFor({ state: "visible", timeout: 20_000 });
      await page.waitForFunction(
        () => document.querySelector("video.rc-video-p4")?.videoWidth > 0,
        null,
        { timeout: 10_000 },
      );
      assert.equal(await page.locator(".rc-video-placeholder").count(), 0);
      const { advancing, ms } = await page.evaluate(presentFrames, {
        selector: "video.rc-video-p4",
        count: 20,
        timeoutMs: 20_000,
      });
      assert.ok(advancing >= 20, `only ${advancing} presented frames moved on in ${ms} ms`);
      const shown = await video.evaluate((element) => [
        element.videoWidth,
        element.videoHeight,
        element.muted,
        element.paused,
      ]);
      assert.deepEqual(shown, [1280, 720, true, false]);
      assert.equal(hub.controls.media.sessions().length, 1);

      // The instruments read the simulated robot: a temperature, a voltage,
      // a signal and the stream's frame rate.
      await page.locator(".rc-hud-power").waitFor();
      await page.waitForFunction(
        () => {
          const values = (name) =>
            [...document.querySelectorAll(`.rc-hud-${name} .rc-hud-value`)].map(
              (v) => v.textContent,
            );
          const [fps, dbm] = values("link");
          const [temperature] = values("thermal");
          const [, voltage] = values("power");
          return [fps, dbm, temperature, voltage].every((text) => text && text !== "--");
        },
        null,
        { timeout: 10_000 },
      );
      await saveScreenshot(page, "control-video-1280x800");

      // Leaving closes the robot's session.
      await page.keyboard.press("Escape");
      await page.getByRole("navigation", { name: "Quorvane navigation" }).waitFor();
      const deadline = Date.now() + 5000;
      while (hub.controls.media.sessions().length > 0 && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.equal(hub.controls.media.sessions().length, 0);
    });
  });
}
