// The demo robot's nearby devices in the real program window under Xvfb,
// against the stand-ins on the local profile's ports: the operator scans
// with the console's key, opens a device's cloud menu from the keyboard and
// runs its action. A screenshot of the terminal goes under test-artifacts/.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { startServices } from "../../testing/services.mjs";
import { artifactsDir } from "./lib/artifacts.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { openControlFromMenu, signInByStorage } from "./lib/signedIn.mjs";
import { startDesktop } from "./lib/window.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const robotId = "TSD-9651";

/** A key pressed on the page's window, as the keyboard sends it. */
const press = (keyValue, code) =>
  `for (const type of ["keydown", "keyup"])
     window.dispatchEvent(new KeyboardEvent(type, { key: ${JSON.stringify(keyValue)}, code: ${JSON.stringify(code)}, bubbles: true }));
   return true;`;

/** Script that reads the terminal's head line, or null while no terminal is shown. */
const head = `return document.querySelector(".rc-calvorn-terminal .rc-calvorn-head")?.textContent ?? null;`;
const body = `return document.querySelector(".rc-calvorn-terminal")?.textContent ?? "";`;

describe("the proximity terminal in the program window", () => {
  let services;
  let hub;
  let desktop;

  before(async () => {
    services = await startServices(deployment, { demo: true, media: false });
    hub = services.list.find((s) => s.name === "hub").server;
    desktop = await startDesktop();
    await signInByStorage(desktop.app.probe);
  });

  after(async () => {
    await desktop?.stop();
    await services?.stop();
  });

  it("scans, opens the gate's menu and opens the gate", async () => {
    const { probe } = desktop.app;
    assert.equal(await openControlFromMenu(probe), robotId);
    await probe.waitFor(
      `return document.querySelector(".rc-scan-button:not(:disabled)") !== null;`,
      { timeout: 15000 },
    );
    await probe.eval(`document.querySelector(".rc-scan-button").click(); return true;`);
    await probe.waitFor(
      `return document.querySelectorAll(".rc-calvorn-terminal [role=option]").length === 5;`,
    );

    await probe.eval(press("Enter", "Enter"));
    await probe.waitFor(
      `${body.replace("return ", "const text = ")}; return text.includes("OPEN GATE");`,
    );
    assert.equal(await probe.eval(head), "NORTH GATE");

    await probe.eval(press("Enter", "Enter"));
    await probe.waitFor(
      `${body.replace("return ", "const text = ")}; return text.includes("GATE // OPENING");`,
    );
    assert.equal(await probe.eval(head), "NORTH GATE // OPEN GATE // RESULT");
    assert.equal(hub.controls.calvorn.device("CLV-71A3").opened, true);

    mkdirSync(artifactsDir, { recursive: true });
    await probe.eval(`await document.fonts.ready; return true;`);
    await probe.snapshot(path.join(artifactsDir, "window-proximity-1280x800.png"));
  });
});
