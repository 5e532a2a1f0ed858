// Driving the demo robot in the real program window under Xvfb, against the
// stand-ins on the local profile's ports: the operator is signed in through
// the page's storage, opens the robot from the menu, and W drives it while
// held. A screenshot of the control screen goes under test-artifacts/.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { DEFAULT_TIMING } from "../../testing/hub/world.mjs";
import { until } from "../../testing/lib/until.mjs";
import { artifactsDir } from "./lib/artifacts.mjs";
import { openControlFromMenu, signedInWindowSuite, windowKeyEvent } from "./lib/signedIn.mjs";

const robotId = "TSD-9651";

const commands = (hub) =>
  hub.controls.received
    .filter((entry) => entry.event === "profile_command")
    .map((entry) => JSON.stringify(entry.payload));

async function commandArrives(hub, from, expected) {
  const text = JSON.stringify(expected);
  await until(() => commands(hub).slice(from).includes(text), {
    what: `profile_command ${text}`,
  });
}

/** A key event on the page's window, as the keyboard sends it. */
const key = (type, keyValue, code) => `${windowKeyEvent(type, keyValue, code)}\n   return true;`;

const unlocked = `return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null;`;

/**
 * Presses W on the unlocked controls until the hub hears the forward
 * command. A grant that lapses under load (its renewal reaching a busy page
 * late) drops a key pressed meanwhile and forgets held keys, as it must:
 * the operator, seeing the controls lock and unlock again, presses again.
 */
async function pressForward(probe, hub) {
  const forward = JSON.stringify({ profile_id: "motion.forward", enabled: true, value: 100 });
  const deadline = Date.now() + 60_000;
  for (;;) {
    await probe.waitFor(unlocked, { timeout: 15000 });
    const from = commands(hub).length;
    await probe.eval(key("keydown", "w", "KeyW"));
    const heard = await until(() => commands(hub).slice(from).includes(forward), {
      what: `profile_command ${forward}`,
      timeoutMs: 10_000,
    }).then(
      () => true,
      () => false,
    );
    if (heard) return;
    if (Date.now() > deadline) throw new Error(`no ${forward} reached the hub within 60 s`);
    await probe.eval(key("keyup", "w", "KeyW"));
  }
}

/**
 * Blocks the page's thread for `ms` with one long task, as a busy machine or
 * a slow piece of the page can, and releases W during the block: `release`
 * "queued" makes the release a task that falls due in the middle of the
 * block, so it runs among the overdue timers and the hub's queued messages
 * once the page runs again; "at-resume" delivers it as the very first thing
 * the page does after the block. The page notes the wall-clock time at which
 * it runs again.
 */
const blockPage = (ms, release) => `
  window.__resumedAt = null;
  const up = () => { ${windowKeyEvent("keyup", "w", "KeyW")} };
  setTimeout(() => {
    if (${JSON.stringify(release)} === "queued") setTimeout(up, ${Math.round(ms / 2)});
    const end = performance.now() + ${ms};
    while (performance.now() < end) {
      // The page is blocked.
    }
    window.__resumedAt = Date.now();
    if (${JSON.stringify(release)} === "at-resume") up();
  }, 0);
  return true;`;

describe("driving the demo robot in the program window", () => {
  const suite = signedInWindowSuite();

  it("drives forward while W is held and stops when it is released", async () => {
    const { probe } = suite.desktop.app;
    assert.equal(await openControlFromMenu(probe), robotId);
    await pressForward(probe, suite.hub);
    await until(() => suite.hub.controls.robot(robotId).speedMps > 0, { what: "the robot moving" });

    mkdirSync(artifactsDir, { recursive: true });
    await probe.eval(`await document.fonts.ready; return true;`);
    await probe.snapshot(path.join(artifactsDir, "window-control-1280x800.png"));

    const from = commands(suite.hub).length;
    await probe.eval(key("keyup", "w", "KeyW"));
    await commandArrives(suite.hub, from, { profile_id: "motion.forward", enabled: false });
    await until(() => suite.hub.controls.robot(robotId).drive.forward === 0, { what: "the drive off" });
  });

  // The hub renews the grant on its own clock all along, so from its side
  // the grant never lapses and only the page's stop can end the drive.
  for (const release of ["queued", "at-resume"]) {
    it(`stops the robot when W is released while the page is blocked for 8 s (${release})`, async () => {
      const { probe } = suite.desktop.app;
      const hub = suite.hub;
      await pressForward(probe, hub);
      await until(() => hub.controls.robot(robotId).speedMps > 0, { what: "the robot moving" });

      const from = commands(hub).length;
      await probe.eval(blockPage(8_000, release));
      const resumedAt = await probe.waitFor(`return window.__resumedAt;`, { timeout: 60_000 });
      const stop = JSON.stringify({ profile_id: "motion.forward", enabled: false });
      const stopEntry = () =>
        hub.controls.received
          .filter((entry) => entry.event === "profile_command")
          .slice(from)
          .find((entry) => JSON.stringify(entry.payload) === stop);
      await until(() => stopEntry() !== undefined, {
        what: `profile_command ${stop} after the block`,
        timeoutMs: 15_000,
      });
      const arrived = stopEntry();
      assert.ok(
        arrived.at - resumedAt <= DEFAULT_TIMING.renewEveryMs,
        `the stop reached the hub ${arrived.at - resumedAt} ms after the page ran again`,
      );
      assert.equal(hub.controls.robot(robotId).drive.forward, 0);
      await until(() => hub.controls.robot(robotId).speedMps === 0, {
        what: "the robot at rest",
        timeoutMs: 5_000,
      });
      // Nothing starts it again: the key is up.
      await probe.waitFor(unlocked, { timeout: 15_000 });
      assert.equal(hub.controls.robot(robotId).drive.forward, 0);
    });
  }

  // Every grant the hub sent during the block reached the machine in time; a
  // page that read them only after its overdue deadline timer would drop
  // control and tear the robot's video session down for nothing.
  it("keeps control and the video session through a blocked page while the hub renews", async () => {
    const { probe } = suite.desktop.app;
    const hub = suite.hub;
    await probe.waitFor(unlocked, { timeout: 15_000 });
    const blockMs = DEFAULT_TIMING.grantMs + DEFAULT_TIMING.renewEveryMs / 2;
    await probe.eval(`
      window.__lockedSeen = false;
      window.__lockWatch?.disconnect();
      window.__lockWatch = new MutationObserver(() => {
        if (document.querySelector(".rc-control-quorvane.is-locked") !== null) window.__lockedSeen = true;
      });
      window.__lockWatch.observe(document.body, { subtree: true, childList: true, attributes: true });
      return true;`);
    const from = hub.controls.received.length;
    await probe.eval(blockPage(blockMs, "none"));
    const resumedAt = await probe.waitFor(`return window.__resumedAt;`, { timeout: 60_000 });
    // Two renewal periods of the running page after the block.
    await until(() => Date.now() - resumedAt >= 2 * DEFAULT_TIMING.renewEveryMs, {
      what: "two renewals after the block",
      timeoutMs: 30_000,
    });
    const lockedSeen = await probe.eval(
      `window.__lockWatch.disconnect(); return window.__lockedSeen;`,
    );
    const after = hub.controls.received.slice(from);
    assert.deepEqual(
      after.filter((entry) => entry.event === "video:close").map((entry) => entry.payload),
      [],
      "the video session was closed",
    );
    assert.equal(lockedSeen, false, "the controls locked during or after the block");
    await probe.waitFor(unlocked, { timeout: 1_000 });
  });
});
