// Driving the demo robot from the keyboard in Chromium, against the stand-ins
// on the local profile's ports: the operator opens the robot from the menu,
// waits for the grant, and the hub records what each key sent. Screenshots at
// 1280 x 800 go under test-artifacts/.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { MAX_GRANT_MS } from "../../testing/hub/grants.mjs";
import { until } from "../../testing/lib/until.mjs";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { controlSuite, openControlPage } from "./lib/controlPage.mjs";

const robotId = "TSD-9651";

/** The `profile_command` payloads the hub received, oldest first. */
const commands = (hub) =>
  hub.controls.received
    .filter((entry) => entry.event === "profile_command")
    .map((entry) => entry.payload);

/** Waits until the hub has received a command matching `expected` after the first `from`. */
async function commandArrives(hub, from, expected) {
  const text = JSON.stringify(expected);
  await until(() => commands(hub).slice(from).some((payload) => JSON.stringify(payload) === text), {
    what: `profile_command ${text}`,
  });
}

describe("driving the demo robot in Chromium", () => {
  // The robot streams no media here: this suite drives, and the video has
  // its own suite inside an isolated network (control-video.test.mjs).
  const suite = controlSuite();

  // Once the controls unlock, the page re-sends its lights' states for the
  // robot's sync (the demo robot's two auxiliary lights, off), and may do so
  // after a key's first command; a key's commands are counted after them.
  const openControl = async (t) => {
    const from = commands(suite.hub).length;
    const page = await openControlPage(t, { ...suite, robotId });
    await until(
      () => {
        const sent = commands(suite.hub).slice(from);
        return ["auxlight_1.off", "auxlight_2.off"].every((id) =>
          sent.some((payload) => payload.profile_id === id && payload.sync_id !== undefined),
        );
      },
      { what: "the lights' states re-sent for the robot's sync" },
    );
    return page;
  };

  test("W drives forward at the drive power while held, Space brakes", async (t) => {
    const page = await openControl(t);
    let from = commands(suite.hub).length;
    await page.keyboard.down("w");
    await commandArrives(suite.hub, from, { profile_id: "motion.forward", enabled: true, value: 100 });
    await until(() => suite.hub.controls.robot(robotId).drive.forward === 100, { what: "the robot driving" });

    from = commands(suite.hub).length;
    await page.keyboard.up("w");
    await commandArrives(suite.hub, from, { profile_id: "motion.forward", enabled: false });
    assert.deepEqual(commands(suite.hub).slice(from), [{ profile_id: "motion.forward", enabled: false }]);

    from = commands(suite.hub).length;
    await page.keyboard.down(" ");
    await commandArrives(suite.hub, from, { profile_id: "motion.brake", enabled: true });
    assert.deepEqual(commands(suite.hub).slice(from), [
      { profile_id: "motion.forward", enabled: false },
      { profile_id: "motion.reverse", enabled: false },
      { profile_id: "motion.left", enabled: false },
      { profile_id: "motion.right", enabled: false },
      { profile_id: "motion.brake", enabled: true },
    ]);
    from = commands(suite.hub).length;
    await page.keyboard.up(" ");
    await commandArrives(suite.hub, from, { profile_id: "motion.brake", enabled: false });

    await saveScreenshot(page, "control-1280x800");
  });

  test("the light shortcut toggles the low beam on and off", async (t) => {
    const page = await openControl(t);
    let from = commands(suite.hub).length;
    await page.keyboard.press("l");
    await commandArrives(suite.hub, from, { profile_id: "headlight_1.100", enabled: true });
    await until(() => suite.hub.controls.robot(robotId).lights.headlight_1 === 100, {
      what: "the low beam on",
    });
    from = commands(suite.hub).length;
    await page.keyboard.press("l");
    await commandArrives(suite.hub, from, { profile_id: "headlight_1.off", enabled: true });
    await until(() => suite.hub.controls.robot(robotId).lights.headlight_1 === 0, {
      what: "the low beam off",
    });
  });

  test("a grant that lapses while W is held sends the switch-off commands and nothing after", async (t) => {
    const page = await openControl(t);
    const from = commands(suite.hub).length;
    await page.keyboard.down("w");
    await commandArrives(suite.hub, from, { profile_id: "motion.forward", enabled: true, value: 100 });

    suite.hub.controls.stopRenewals();
    t.after(() => suite.hub.controls.resumeRenewals());
    await page.locator(".rc-control-quorvane.is-locked").waitFor({ timeout: 10_000 });
    const afterStart = commands(suite.hub).slice(from + 1);
    assert.deepEqual(afterStart.slice(0, 5), [
      { profile_id: "motion.brake", enabled: false },
      { profile_id: "motion.forward", enabled: false },
      { profile_id: "motion.reverse", enabled: false },
      { profile_id: "motion.left", enabled: false },
      { profile_id: "motion.right", enabled: false },
    ]);
    assert.ok(
      afterStart.every((payload) => payload.enabled === false),
      `only switch-off commands: ${JSON.stringify(afterStart)}`,
    );

    // The key stays down and repeats; nothing more may leave.
    const settled = commands(suite.hub).length;
    for (let i = 0; i < 5; i += 1) await page.keyboard.down("w");
    await page.keyboard.up("w");
    await page.keyboard.press("l");
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.deepEqual(commands(suite.hub).slice(settled), []);
    assert.equal(suite.hub.controls.robot(robotId).drive.forward, 0);
  });

  test("a profile synchronisation while W is held stops the robot, lets W's release and Space through, and restarts nothing", async (t) => {
    const page = await openControl(t);
    const from = commands(suite.hub).length;
    await page.keyboard.down("w");
    await commandArrives(suite.hub, from, { profile_id: "motion.forward", enabled: true, value: 100 });
    await until(() => suite.hub.controls.robot(robotId).speedMps > 0, { what: "the robot moving" });

    // The robot reloads its profiles and the suite.hub holds the synchronisation pending.
    suite.hub.controls.holdProfileSync();
    t.after(() => suite.hub.controls.releaseProfileSync("ready"));
    suite.hub.controls.resyncProfiles();
    await page.locator(".rc-control-quorvane.is-locked").waitFor({ timeout: 5000 });
    await page.keyboard.up("w");
    await until(() => suite.hub.controls.robot(robotId).speedMps === 0, {
      what: "the robot at rest within one grant period",
      timeoutMs: MAX_GRANT_MS,
    });
    assert.equal(suite.hub.controls.robot(robotId).drive.forward, 0);

    // Space still brakes, and its release lets the brake go.
    let mark = commands(suite.hub).length;
    await page.keyboard.down(" ");
    await commandArrives(suite.hub, mark, { profile_id: "motion.brake", enabled: true });
    assert.equal(suite.hub.controls.robot(robotId).brake, true);
    mark = commands(suite.hub).length;
    await page.keyboard.up(" ");
    await commandArrives(suite.hub, mark, { profile_id: "motion.brake", enabled: false });

    // Ready again: the lights resend their state with the synchronisation
    // id, and nothing that was released starts.
    mark = commands(suite.hub).length;
    suite.hub.controls.releaseProfileSync("ready");
    await page.locator(".rc-control-quorvane:not(.is-locked)").waitFor({ timeout: 5000 });
    await until(() => commands(suite.hub).slice(mark).some((payload) => "sync_id" in payload), {
      what: "the lights' resend after the synchronisation",
      timeoutMs: 5000,
    });
    const restarted = commands(suite.hub)
      .slice(mark)
      .filter((payload) => payload.profile_id.startsWith("motion.") && payload.enabled !== false);
    assert.deepEqual(restarted, []);
    assert.equal(suite.hub.controls.robot(robotId).drive.forward, 0);
  });
});
