// The self-update in the real program window, end to end: the stand-in
// release server publishes this program re-versioned and signed with a key
// it made at start; the program, run from a temporary copy, refuses to
// install while a robot is active, refuses a release whose signature does
// not hold, and with every robot in STANDBY downloads, installs over its own
// file and restarts as the newer version.

import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { demoRobots } from "../../testing/hub/roster.mjs";
import { startServices } from "../../testing/services.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { signInByStorage } from "./lib/signedIn.mjs";
import {
  clickButton,
  openSettings,
  setStandby,
  statusIs,
  text,
  textStarting,
} from "./lib/updatePanel.mjs";
import {
  connectProbe,
  pageBooted,
  programUnderTest,
  startDesktop,
} from "./lib/window.mjs";

const deployment = JSON.parse(
  readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"),
);
const builtVersion = JSON.parse(
  readFileSync(path.join(repoRoot, "app.json"), "utf8"),
).version;

const installDisabled = `return [...document.querySelectorAll(".settings-update-actions button")]
  .find((b) => b.textContent.includes("INSTALL AND RESTART"))?.disabled === true;`;
const shownVersion = `const v = ${text("settings-update-version strong")};
  return v !== "" && v !== "\u2014" ? v : false;`;

describe("self-update in the real window", () => {
  let services;
  let release;
  let desktop;
  let folder;
  let program;

  before(async () => {
    folder = mkdtempSync(path.join(os.tmpdir(), "quorvane-update-"));
    program = path.join(folder, "quorvane-test");
    copyFileSync(programUnderTest, program);
    services = await startServices(deployment, {
      demo: true,
      media: false,
      program,
    });
    release = services.list.find((s) => s.name === "release").server;
    desktop = await startDesktop({
      program,
      env: { QUORVANE_UPDATER_PUBKEY: release.publicKey },
    });
    await signInByStorage(desktop.app.probe);
  });

  after(async () => {
    await desktop?.stop();
    await services?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("refuses while a robot is active, refuses a bad signature, then updates and restarts", async () => {
    const probe = desktop.app.probe;
    const ids = demoRobots.map((r) => r.id);
    await probe.eval(setStandby(ids, true));
    await probe.eval(setStandby([ids[0]], false));
    // The manifest read when the panel opens carries a signature that does
    // not hold for the release.
    release.controls.set({ signature: "badSignature" });
    await probe.waitFor(openSettings);
    await probe.waitFor(
      statusIs(`Version ${release.offeredVersion} is available.`),
    );
    assert.equal(await probe.waitFor(shownVersion), builtVersion);

    // One robot active: the gate refuses and the button stays disabled.
    const blocked = await probe.waitFor(
      textStarting(
        "settings-update-standby",
        "Set all devices to STANDBY first",
      ),
    );
    assert.match(
      blocked,
      new RegExp(`\\(1 of \\d+ remaining\\): ${demoRobots[0].name}\\.$`),
    );
    assert.equal(await probe.eval(installDisabled), true);

    // Every robot standing by: the gate opens on CHECK DEVICE STATUS.
    await probe.eval(setStandby(ids, true));
    await probe.waitFor(clickButton("CHECK DEVICE STATUS"));
    await probe.waitFor(textStarting("settings-update-standby", "All "));

    // A release whose signature does not hold is never installed.
    await probe.waitFor(clickButton("INSTALL AND RESTART"));
    await probe.waitFor(
      textStarting(
        "settings-update-status",
        "The update failed its signature check",
      ),
      {
        timeout: 60000,
      },
    );
    assert.ok(
      !readFileSync(program).equals(release.release),
      "the program file is unchanged",
    );

    // The good release: check again, install, and the program restarts.
    release.controls.reset();
    await probe.waitFor(clickButton("CHECK FOR UPDATES"));
    await probe.waitFor(
      statusIs(`Version ${release.offeredVersion} is available.`),
    );
    await probe.waitFor(clickButton("INSTALL AND RESTART"));
    const ended = await Promise.race([
      desktop.app.exited.then((code) => ({ exited: code })),
      new Promise((resolve) =>
        setTimeout(() => resolve({ timedOut: true }), 60000),
      ),
    ]);
    assert.deepEqual(ended, { exited: 0 }, desktop.app.output.stderr);
    assert.ok(
      readFileSync(program).equals(release.release),
      "the new build replaced the program",
    );

    // The restarted program takes the same probe path; it is no child of
    // this test, so it is stopped through its own exit command below.
    const next = await connectProbe(
      desktop.app.probePath,
      { exitCode: null, signalCode: null },
      60000,
    );
    try {
      await next.waitFor(pageBooted, { timeout: 60000 });
      await next.waitFor(openSettings);
      assert.equal(await next.waitFor(shownVersion), release.offeredVersion);
    } finally {
      await next
        .eval(
          `document.dispatchEvent(new CustomEvent("quorvane:invoke",
            { detail: JSON.stringify({ id: 1e9, cmd: "exit_app", args: {} }) }));
          return true;`,
        )
        .catch(() => {});
      next.close();
    }
  });
});
