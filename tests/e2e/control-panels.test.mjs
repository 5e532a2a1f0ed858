// The whole control screen in Chromium against the stand-ins with their
// media: the S3 robot's JPEG frames on the canvas and its frame-size key,
// the P4 robot's speaker playing a sound at the chosen volume, driving with
// a pointer on the direction pad, and a keyboard command saved in the
// device setup dialog that survives a reload. Screenshots at 1280 x 800 go
// under test-artifacts/.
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
import { until } from "../../testing/lib/until.mjs";
import { startServices } from "../../testing/services.mjs";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { mustIsolate, runIsolated, webrtcChromiumArgs } from "./lib/netns.mjs";
import { openPage } from "./lib/page.mjs";
import { repoRoot, uiDist } from "./lib/paths.mjs";
import { startStaticServer } from "./lib/server.mjs";

const self = fileURLToPath(import.meta.url);
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const P4_ROBOT = "TSD-9651";
const S3_ROBOT = "TSD-1847";

/** The `wendrell_command` payloads the hub received, oldest first. */
const cameraCommands = (hub) =>
  hub.controls.received
    .filter((entry) => entry.event === "wendrell_command")
    .map((entry) => entry.payload);

if (mustIsolate()) {
  runIsolated("the whole control screen in Chromium (isolated network namespace)", self);
} else {
  describe("the whole control screen in Chromium", () => {
    let services;
    let hub;
    let workshop;
    let site;
    let browser;

    before(async () => {
      services = await startServices(deployment, { demo: true });
      hub = services.list.find((s) => s.name === "hub").server;
      workshop = services.list.find((s) => s.name === "workshop").server;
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

    /** A signed-in page showing the control screen of `robotId`, controls unlocked. */
    async function openControl(t, robotId) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      t.after(() => context.close());
      await context.addInitScript(
        ([token, robot]) => {
          // Only the first load starts from the chosen robot; a reload keeps what the page stored.
          if (sessionStorage.getItem("e2e.seeded") !== null) return;
          sessionStorage.setItem("e2e.seeded", "1");
          localStorage.setItem("tormvale.auth_token", token);
          localStorage.setItem("tormvale.activeTessirodId", robot);
        },
        [issueSessionToken(demoAccount), robotId],
      );
      const page = await openPage(t, context);
      await page.emulateMedia({ reducedMotion: "reduce" });
      const show = async () => {
        await page.goto(site.url);
        const item = page.getByRole("button", { name: /^TESSIROD CONTROL / });
        await item.waitFor();
        // The roster has loaded (and is cached) before the item opens the robot.
        await page.waitForFunction(() =>
          Object.keys(localStorage).some((key) => key.includes("operator_tessirods_cache")),
        );
        await item.click();
        await page.locator(".tessirod-control").waitFor();
        assert.equal(await page.locator(".active-tessirod-id").first().textContent(), robotId);
        await page.locator(".rc-control-quorvane:not(.is-locked)").waitFor({ timeout: 15_000 });
      };
      await show();
      return { page, show };
    }

    test("the S3 robot's frames show on the canvas, and a size key changes the picture's size", async (t) => {
      const { page } = await openControl(t, S3_ROBOT);
      const canvas = page.locator("canvas.rc-video-canvas");
      await canvas.waitFor({ state: "visible", timeout: 15_000 });
      // The screen starts at the stored size, 320 x 240.
      await page.waitForFunction(
        () => document.querySelector("canvas.rc-video-canvas")?.width === 320,
        null,
        { timeout: 10_000 },
      );
      assert.ok(
        cameraCommands(hub).some(
          (c) => c.tessirod_id === S3_ROBOT && c.event === "camera:stream" && c.payload === "1",
        ),
      );
      // The canvas holds the camera's picture, not a blank: the ground
      // ahead of the robot is lit.
      const ground = await canvas.evaluate((element) => {
        const row = element.getContext("2d").getImageData(0, 180, element.width, 1).data;
        let sum = 0;
        for (let i = 0; i < row.length; i += 4) sum += row[i] + row[i + 1] + row[i + 2];
        return sum / (row.length / 4) / 3;
      });
      assert.ok(ground > 40, `the ground reads ${ground}`);

      const from = cameraCommands(hub).length;
      await page.getByRole("button", { name: "Video resolution 640×480" }).click();
      await until(
        () =>
          cameraCommands(hub)
            .slice(from)
            .some((c) => c.event === "camera:framesize" && c.payload === "8"),
        { what: "the frame-size command" },
      );
      await page.waitForFunction(
        () => {
          const element = document.querySelector("canvas.rc-video-canvas");
          return element?.width === 640 && element.height === 480;
        },
        null,
        { timeout: 10_000 },
      );
      // The head-up display counts the frames drawn.
      await page.waitForFunction(
        () => {
          const [fps] = [...document.querySelectorAll(".rc-hud-link .rc-hud-value")].map(
            (v) => v.textContent,
          );
          return Number(fps) > 0;
        },
        null,
        { timeout: 10_000 },
      );
      await saveScreenshot(page, "control-s3-1280x800");
    });

    test("the P4 robot's speaker plays a sound at the chosen volume", async (t) => {
      const { page } = await openControl(t, P4_ROBOT);
      const speaker = page.getByRole("button", { name: "Open robot speaker sounds" });
      await page.locator("video.rc-video-p4").waitFor({ state: "visible", timeout: 20_000 });
      await until(() => speaker.isEnabled(), { what: "the speaker key", timeoutMs: 10_000 });

      await page.getByRole("slider", { name: "Speaker volume" }).fill("60");
      await until(() => hub.controls.media.volume(P4_ROBOT) === 60, {
        what: "the robot's volume at 60",
      });
      await page
        .locator(".rc-speaker-volume-value")
        .filter({ hasText: "60%" })
        .waitFor({ timeout: 10_000 });

      await speaker.click();
      const dialog = page.getByRole("dialog", { name: "SPEAKER SOUNDS" });
      await dialog.waitFor();
      await saveScreenshot(page, "control-speaker-sounds-1280x800");
      await dialog.getByRole("button", { name: "wap1", exact: true }).click();
      await dialog.waitFor({ state: "detached" });
      await until(() => (hub.controls.media.sessions()[0]?.speakerPeak ?? 0) > 0.05, {
        what: "the robot's speaker to hear the sound",
        timeoutMs: 10_000,
      });
      const [session] = hub.controls.media.sessions();
      const played = session.speakerOutputPeak / session.speakerPeak;
      assert.ok(Math.abs(played - 0.6) < 0.01, `played at ${played} of the received level`);
    });

    test("a pointer on Move up drives while pressed and stops on release", async (t) => {
      const { page } = await openControl(t, P4_ROBOT);
      const up = page.getByRole("button", { name: "Move up" });
      await up.hover();
      await page.mouse.down();
      await until(() => hub.controls.robot(P4_ROBOT).drive.forward > 0, {
        what: "the robot driving",
      });
      await page.mouse.up();
      await until(() => hub.controls.robot(P4_ROBOT).drive.forward === 0, {
        what: "the drive off",
      });
    });

    test("a keyboard command saved in the setup dialog survives a reload and reaches the workshop", async (t) => {
      const { page, show } = await openControl(t, P4_ROBOT);
      const before = workshop.controls.setupOf(P4_ROBOT);
      const openKeyboardTab = async () => {
        await page.getByRole("button", { name: "Device setup" }).click();
        const dialog = page.getByRole("dialog", { name: "DEVICE SETUP" });
        await dialog.waitFor();
        await dialog.getByRole("tab", { name: "KEYBOARD" }).click();
        return dialog;
      };
      let dialog = await openKeyboardTab();
      await dialog.getByRole("button", { name: "Add keyboard command" }).click();
      const row = dialog.locator(".rc-shortcut-row").last();
      const key = await row.getByRole("combobox", { name: "Shortcut key" }).inputValue();
      await row
        .getByRole("combobox", { name: "Shortcut hardware profile" })
        .selectOption("beacon.on");
      await row.getByRole("textbox", { name: "Shortcut display label" }).fill("BEACON PULSE");
      await dialog.getByRole("button", { name: "SAVE TO TESSIROD" }).click();
      await dialog
        .getByRole("status")
        .filter({ hasText: `SAVED TO THE TESSIROD · REVISION ${before.revision + 1}` })
        .waitFor({ timeout: 10_000 });
      const stored = workshop.controls.setupOf(P4_ROBOT);
      assert.equal(stored.revision, before.revision + 1);
      assert.deepEqual(
        stored.shortcuts.find((s) => s.key === key),
        {
          id: stored.shortcuts.find((s) => s.key === key).id,
          key,
          behavior: "trigger",
          profile_id: "beacon.on",
          off_profile_id: "",
          label: "BEACON PULSE",
        },
      );
      await dialog.getByRole("button", { name: "CLOSE", exact: true }).click();

      await page.reload();
      await show();
      dialog = await openKeyboardTab();
      const keys = await dialog
        .getByRole("combobox", { name: "Shortcut key" })
        .evaluateAll((selects) => selects.map((select) => select.value));
      assert.ok(keys.includes(key), `${key} is not among ${keys.join(", ")}`);
      await dialog
        .getByRole("status")
        .filter({ hasText: `STORED WITH THE TESSIROD · REVISION ${before.revision + 1}` })
        .waitFor();
    });
  });
}
