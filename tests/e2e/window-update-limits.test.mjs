// The self-updater against a hostile or broken release server, in the real
// program window: a manifest nested hundreds of thousands of levels deep,
// an old build's genuine signature offered as a newer version, a download
// that trickles two bytes a second, and a page timeout far outside the
// range of any integer. The program must stay up, say why in the update
// panel, and end what it started.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";

import { demoRobots } from "../../testing/hub/roster.mjs";
import { startServices } from "../../testing/services.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { signInByStorage } from "./lib/signedIn.mjs";
import {
  clickButton,
  leaveSettings,
  openSettings,
  setStandby,
  statusIs,
  textStarting,
} from "./lib/updatePanel.mjs";
import { startDesktop } from "./lib/window.mjs";

const deployment = JSON.parse(
  readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"),
);

const onMenu = `return document.querySelector(".settings-update-status") === null &&
  document.querySelector(".menu-item") !== null;`;

async function until(predicate, timeout, what) {
  const deadline = Date.now() + timeout;
  while (!predicate()) {
    if (Date.now() > deadline)
      throw new Error(`${what}: not within ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe("self-update against a hostile release server, in the real window", () => {
  let services;
  let release;
  let desktop;
  let probe;

  before(async () => {
    services = await startServices(deployment, { demo: true, media: false });
    release = services.list.find((s) => s.name === "release").server;
    desktop = await startDesktop({
      env: { QUORVANE_UPDATER_PUBKEY: release.publicKey },
    });
    probe = desktop.app.probe;
    await signInByStorage(probe);
    await probe.eval(setStandby(demoRobots.map((r) => r.id), true));
  });

  after(async () => {
    await desktop?.stop();
    await services?.stop();
  });

  beforeEach(async () => {
    release.controls.reset();
    // Back on the menu, so that each case opens the settings afresh.
    if (!(await probe.eval(onMenu))) {
      await probe.waitFor(leaveSettings);
      await probe.waitFor(onMenu);
    }
  });

  // Opens the panel and starts installing, against a release server whose
  // download trickles.
  async function startTricklingDownload() {
    release.controls.set({ releaseBody: "trickle" });
    await probe.waitFor(openSettings);
    await probe.waitFor(
      statusIs(`Version ${release.offeredVersion} is available.`),
      { timeout: 30000 },
    );
    await probe.waitFor(clickButton("INSTALL AND RESTART"), { timeout: 30000 });
  }

  // Calls a command from the page under `id` without waiting; `answer`
  // waits for its answer, however long the machine takes.
  const send = (id, cmd, args) =>
    probe.eval(`window.__answers ??= {};
      if (!window.__listening) {
        window.__listening = true;
        document.addEventListener("quorvane:reply", (e) => {
          const m = JSON.parse(e.detail);
          if (typeof m.id === "string") window.__answers[m.id] = m;
        });
      }
      delete window.__answers[${JSON.stringify(id)}];
      document.dispatchEvent(new CustomEvent("quorvane:invoke", { detail: JSON.stringify(
        { id: ${JSON.stringify(id)}, cmd: ${JSON.stringify(cmd)}, args: ${JSON.stringify(args)} }) }));
      return true;`);
  const answer = (id, timeout) =>
    probe.waitFor(
      `return window.__answers?.[${JSON.stringify(id)}] ?? false;`,
      {
        timeout,
      },
    );

  const stillRunning = async () => {
    assert.equal(desktop.app.child.exitCode, null, desktop.app.output.stderr);
    assert.equal(desktop.app.child.signalCode, null, desktop.app.output.stderr);
    assert.equal(await probe.eval("return 1 + 1;"), 2);
  };

  it("refuses a manifest nested 400,000 levels deep and keeps running", async () => {
    release.controls.set({ manifestBody: "nested", manifestNesting: 400000 });
    await send("deep", "plugin:updater|check", { timeout: 30000 });
    const refused = await answer("deep", 30000);
    assert.equal(refused.ok, false);
    assert.match(refused.error, /nests deeper than 128 levels/);
    // Opening the settings checks on its own; the panel says why.
    await probe.waitFor(openSettings);
    const shown = await probe.waitFor(
      textStarting("settings-update-status", "the release manifest cannot be read"),
      { timeout: 30000 },
    );
    assert.match(shown, /nests deeper than 128 levels/);
    await stillRunning();
  });

  it("refuses an old build's signature offered as a newer version", async () => {
    release.controls.set({ manifestVersion: "9.9.9" });
    await probe.waitFor(openSettings);
    await probe.waitFor(
      statusIs(
        `The update to version 9.9.9 is refused: its signature is for version ${release.offeredVersion}.`,
      ),
      { timeout: 30000 },
    );
    // The release's own version, as it was signed, is offered.
    release.controls.reset();
    await probe.waitFor(clickButton("CHECK FOR UPDATES"));
    await probe.waitFor(
      statusIs(`Version ${release.offeredVersion} is available.`),
      { timeout: 30000 },
    );
  });

  it("ends a download that trickles two bytes a second, and says why", async () => {
    await startTricklingDownload();
    await probe.waitFor(statusIs("Downloading signed update…"), {
      timeout: 30000,
    });
    await until(() => release.trickling === 1, 10000, "the trickle starts");
    // Less than 1 KiB/s over the first 30 s window ends it.
    const shown = await probe.waitFor(
      textStarting("settings-update-status", "Could not download the update: "),
      { timeout: 90000 },
    );
    assert.equal(
      shown,
      "Could not download the update: the release server sent less than 1024 bytes a second for 30 seconds",
    );
    await until(() => release.trickling === 0, 10000, "the trickle ends");
    await stillRunning();
  });

  it("ends the download when the settings screen is left", async () => {
    await startTricklingDownload();
    await until(() => release.trickling === 1, 30000, "the trickle starts");
    await probe.waitFor(leaveSettings);
    // Well within the 30 s that the pace would take.
    await until(() => release.trickling === 0, 10000, "the download ends");
    await stillRunning();
  });

  it("holds a page timeout of ±1e300 to the longest and shortest wait", async () => {
    release.controls.set({ manifestBody: "stall" });
    const sentAt = Date.now();
    await send("longest", "plugin:updater|check", { timeout: 1e300 });
    // The shortest: a time-out after about a second.
    const started = Date.now();
    await send("shortest", "plugin:updater|check", { timeout: -1e300 });
    const shortest = await answer("shortest", 30000);
    assert.equal(shortest.ok, false);
    assert.match(
      shortest.error,
      /^Could not fetch the release manifest: .*[Tt]ime/,
    );
    assert.ok(Date.now() - started < 20000, `${Date.now() - started} ms`);
    // The longest still waits 5 s on (its limit is 5 minutes).
    await new Promise((r) =>
      setTimeout(r, Math.max(0, sentAt + 5000 - Date.now())),
    );
    assert.equal(
      await probe.eval(`return window.__answers.longest ?? null;`),
      null,
    );
    // The held-back answers end: the longest wait answers then.
    release.endStalls();
    const late = await answer("longest", 30000);
    assert.match(late.error, /^Could not fetch the release manifest/);
    await stillRunning();
  });
});
