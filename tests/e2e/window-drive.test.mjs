// Driving the demo robot in the real program window under Xvfb, against the
// stand-ins on the local profile's ports: the operator is signed in through
// the page's storage, opens the robot from the menu, and W drives it while
// held. A screenshot of the control screen goes under test-artifacts/.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { until } from "../../testing/lib/until.mjs";
import { startServices } from "../../testing/services.mjs";
import { artifactsDir } from "./lib/artifacts.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { openControlFromMenu, signInByStorage } from "./lib/signedIn.mjs";
import { startDesktop } from "./lib/window.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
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
const key = (type, keyValue, code) =>
  `window.dispatchEvent(new KeyboardEvent(${JSON.stringify(type)}, { key: ${JSON.stringify(keyValue)}, code: ${JSON.stringify(code)}, bubbles: true }));
   return true;`;

describe("driving the demo robot in the program window", () => {
  let services;
  let hub;
  let desktop;

  before(async () => {
    services = await startServices(deployment, { demo: true, media: false });
    hub = services.list.find((s) => s.name === "hub").server;
    desktop = await startDesktop();
    const { probe } = desktop.app;
    await signInByStorage(probe);
  });

  after(async () => {
    await desktop?.stop();
    await services?.stop();
  });

  it("drives forward while W is held and stops when it is released", async () => {
    const { probe } = desktop.app;
    assert.equal(await openControlFromMenu(probe), robotId);
    await probe.waitFor(`return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null;`, {
      timeout: 15000,
    });

    let from = commands(hub).length;
    await probe.eval(key("keydown", "w", "KeyW"));
    await commandArrives(hub, from, { profile_id: "motion.forward", enabled: true, value: 100 });
    await until(() => hub.controls.robot(robotId).speedMps > 0, { what: "the robot moving" });

    mkdirSync(artifactsDir, { recursive: true });
    await probe.eval(`await document.fonts.ready; return true;`);
    await probe.snapshot(path.join(artifactsDir, "window-control-1280x800.png"));

    from = commands(hub).length;
    await probe.eval(key("keyup", "w", "KeyW"));
    await commandArrives(hub, from, { profile_id: "motion.forward", enabled: false });
    await until(() => hub.controls.robot(robotId).drive.forward === 0, { what: "the drive off" });
  });
});
