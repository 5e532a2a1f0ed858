// The demo robot's nearby devices in the real program window under Xvfb,
// against the stand-ins on the local profile's ports: the operator scans
// with the console's key, opens a device's cloud menu from the keyboard and
// runs its action. A screenshot of the terminal goes under test-artifacts/.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { artifactsDir } from "./lib/artifacts.mjs";
import { openControlFromMenu, signedInWindowSuite, windowKeyEvent } from "./lib/signedIn.mjs";

const robotId = "TSD-9651";

/** A key pressed and released on the page's window, as the keyboard sends it. */
const press = (keyValue, code) =>
  `${windowKeyEvent("keydown", keyValue, code)} ${windowKeyEvent("keyup", keyValue, code)} return true;`;

/** Script that reads the terminal's head line, or null while no terminal is shown. */
const head = `return document.querySelector(".rc-calvorn-terminal .rc-calvorn-head")?.textContent ?? null;`;
const body = `return document.querySelector(".rc-calvorn-terminal")?.textContent ?? "";`;

describe("the proximity terminal in the program window", () => {
  const suite = signedInWindowSuite();

  it("scans, opens the gate's menu and opens the gate", async () => {
    const { probe } = suite.desktop.app;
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
    assert.equal(suite.hub.controls.calvorn.device("CLV-71A3").opened, true);

    mkdirSync(artifactsDir, { recursive: true });
    await probe.eval(`await document.fonts.ready; return true;`);
    await probe.snapshot(path.join(artifactsDir, "window-proximity-1280x800.png"));
  });
});
