// Watching a renter and taking over, with two Chromium pages against the
// stand-ins: a second account rents the demo robot and drives it; the demo
// operator opening the same robot only watches, and sees the renter's own
// picture, which the renter's page sends over a peer connection of its own.
// A takeover the service refuses changes nothing; a confirmed one moves
// control to the operator, and the renter's keys stop reaching the hub.
//
// Run as root, the test re-runs itself in a network namespace of its own
// (lib/netns.mjs), so that no packet can leave the machine.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { demoAccount } from "../../testing/core/state.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { until } from "../../testing/lib/until.mjs";
import { demoRenter, startRental } from "../../testing/observation.mjs";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { presentFrames } from "./lib/frames.mjs";
import { mustIsolate, runIsolated } from "./lib/netns.mjs";
import { chromiumAs, watchSuite } from "./lib/watchSuite.mjs";

const self = fileURLToPath(import.meta.url);
const robotId = "TSD-9651";
const unconfirmed = "Control takeover could not be confirmed. Try again.";

/** The `profile_command`s the hub received from `socketId` after the first `from` entries. */
const commandsFrom = (hub, socketId, from = 0) =>
  hub.controls.received
    .slice(from)
    .filter((entry) => entry.event === "profile_command" && entry.socket === socketId)
    .map((entry) => entry.payload);

if (mustIsolate()) {
  runIsolated("watching a renter and taking over in Chromium (isolated network namespace)", self);
} else {
  describe("watching a renter and taking over in Chromium", () => {
    const suite = watchSuite();
    const openAs = (t, token, allow = []) => chromiumAs(t, suite, { token, robotId, allow });

    const playing = async (page, count = 20) => {
      await page.waitForFunction(
        () => document.querySelector("video.rc-video-p4")?.videoWidth > 0,
        null,
        { timeout: 30_000 },
      );
      return page.evaluate(presentFrames, {
        selector: "video.rc-video-p4",
        count,
        timeoutMs: 60_000,
      });
    };

    test("the operator watches the renter's picture and takes over", async (t) => {
      const { services, hub, core } = suite;
      const lease = startRental(services, { robotId });

      const renter = await openAs(t, issueSessionToken(demoRenter));
      await renter.locator(".rc-control-quorvane:not(.is-locked)").waitFor({ timeout: 20_000 });
      const renterFrames = await playing(renter);
      assert.ok(renterFrames.advancing >= 20, "the renter's own video plays");

      // The browser reports the planned refusal below on its own.
      const operator = await openAs(t, issueSessionToken(demoAccount), [
        "the server responded with a status of 409",
      ]);
      const panel = operator.getByRole("region", { name: "Operator observation" });
      await panel.waitFor({ timeout: 20_000 });
      assert.equal(await operator.locator(".rc-control-quorvane").count(), 0);

      // The operator's picture is the renter's, not a second stream of the robot.
      // The copy is decoded, encoded again and decoded once more on this one
      // machine, so it may move more slowly than the renter's own picture.
      const { advancing, ms } = await playing(operator, 10);
      assert.ok(advancing >= 10, `only ${advancing} watched frames moved on in ${ms} ms`);
      // Chromium's sender may scale the copy down while its bandwidth
      // estimate ramps up; the shape stays the renter's.
      const [width, height, muted] = await operator
        .locator("video.rc-video-p4")
        .evaluate((v) => [v.videoWidth, v.videoHeight, v.muted]);
      assert.ok(Math.abs(width / height - 16 / 9) < 0.02, `a ${width} x ${height} picture`);
      assert.equal(muted, true);
      assert.equal(hub.controls.media.sessions().length, 1);
      const [pair] = hub.controls.observation.pairs;
      assert.ok(pair, "the hub paired the operator with the renter");
      await saveScreenshot(operator, "observation-viewer-1280x800");

      // The renter drives, and the hub hears it.
      let from = hub.controls.received.length;
      await renter.keyboard.down("w");
      await until(() => commandsFrom(hub, pair.source, from).some((c) => c.enabled === true), {
        what: "the renter's drive command",
      });
      await renter.keyboard.up("w");

      // Refused or unconfirmed takeovers show their text and change nothing.
      const key = operator.getByRole("button", { name: "Take over control" });
      for (const plan of [
        () =>
          core.controls.failNext(`/v1/device/${robotId}/takeover`, 200, {
            success: true,
            data: { deviceId: robotId, leaseId: lease.leaseId, status: "pending" },
          }),
        () => core.controls.malformNext(`/v1/device/${robotId}/takeover`, "html", 200),
      ]) {
        plan();
        await key.click();
        await operator.getByRole("alert").filter({ hasText: unconfirmed }).waitFor();
        assert.notEqual(hub.controls.observation.rental(robotId), null);
        await panel.waitFor();
      }
      core.controls.failNext(`/v1/device/${robotId}/takeover`, 409);
      await key.click();
      await operator
        .getByRole("alert")
        .filter({ hasText: "The rental changed. Wait for the current access state." })
        .waitFor();
      assert.equal(await renter.locator(".rc-control-quorvane.is-locked").count(), 0);

      // The real one: the operator gets control, the renter loses it.
      await key.click();
      await operator.locator(".rc-control-quorvane:not(.is-locked)").waitFor({ timeout: 20_000 });
      await renter.locator(".rc-control-quorvane.is-locked").waitFor({ timeout: 20_000 });
      assert.equal(hub.controls.observation.rental(robotId), null);

      from = hub.controls.received.length;
      await renter.keyboard.down("w");
      await renter.keyboard.up("w");
      await operator.keyboard.down("w");
      await until(() => commandsFrom(hub, pair.viewer, from).some((c) => c.enabled === true), {
        what: "the operator's drive command",
      });
      await operator.keyboard.up("w");
      // The renter pressed first; its page's gate drops the command, and a
      // command that slipped through would have arrived by the time the
      // operator's, sent later, did. A short grace covers the two sockets'
      // separate paths.
      await renter.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
      assert.deepEqual(
        commandsFrom(hub, pair.source, from).filter((c) => c.enabled !== false),
        [],
        "no drive command of the renter reached the hub",
      );
      await saveScreenshot(operator, "observation-taken-over-1280x800");
    });
  });
}
