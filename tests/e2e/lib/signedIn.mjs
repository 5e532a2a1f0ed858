// Steps shared by the real-window tests that need a signed-in operator.

import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before } from "node:test";

import { demoAccount } from "../../../testing/core/state.mjs";
import { issueSessionToken } from "../../../testing/lib/token.mjs";
import { startServices } from "../../../testing/services.mjs";
import { resizeWindow } from "./look.mjs";
import { repoRoot } from "./paths.mjs";
import { bootTimeout, startDesktop } from "./window.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));

/**
 * Runs `script` (storage changes, say) in the page, reloads it and resolves
 * once the new page has booted. The page that asked is marked, so that no
 * check is answered by it in the moment before it goes. The old page's end
 * and the new page's boot are waited for one after the other, each with the
 * time a first boot has: on a loaded machine the reload alone can take a
 * good part of it, and a failure then says which of the two did not happen.
 */
export async function reloadPage(probe, script = "") {
  await probe.eval(`${script}
    window.__beforeReload = true;
    setTimeout(() => location.reload(), 0);
    return true;`);
  await probe.waitFor(`return window.__beforeReload !== true;`, { timeout: bootTimeout });
  await probe.waitFor(`return window.__beforeReload !== true
    && performance.getEntriesByType("navigation")[0]?.type === "reload"
    && document.documentElement.dataset.booted === "1";`, { timeout: bootTimeout });
}

/**
 * Signs an operator in (the demo operator unless `token` names another) as
 * the page keeps a session: the token in storage, then a reload; resolves
 * once the reloaded page has booted.
 */
export async function signInByStorage(probe, token = issueSessionToken(demoAccount)) {
  await reloadPage(probe, `localStorage.setItem("tormvale.auth_token", ${JSON.stringify(token)});`);
}

/**
 * Opens TESSIROD CONTROL from the menu once the roster has loaded (the
 * selection is kept then) and resolves with the robot id the screen shows.
 */
export async function openControlFromMenu(probe) {
  await probe.waitFor(`return localStorage.getItem("tormvale.activeTessirodId") !== null;`);
  await probe.eval(`[...document.querySelectorAll(".menu-item")]
    .find((b) => b.querySelector(".menu-item-title").textContent === "TESSIROD CONTROL")
    .click();
    return true;`);
  return probe.waitFor(`return document.querySelector(".active-tessirod-id")?.textContent;`);
}

/** Probe script that is true once the menu has the operator's roster and a robot selected. */
export const rosterLoaded = `return Object.keys(localStorage).some((key) => key.includes("operator_tessirods_cache"))
  && localStorage.getItem("tormvale.activeTessirodId") !== null;`;

/**
 * Selects `robotId` as the menu keeps a selection: once the roster has
 * loaded, the id in storage and a reload; resolves once the reloaded page
 * has the roster again.
 */
export async function selectRobot(probe, robotId) {
  await probe.waitFor(rosterLoaded);
  await reloadPage(
    probe,
    `localStorage.setItem("tormvale.activeTessirodId", ${JSON.stringify(robotId)});`,
  );
  await probe.waitFor(rosterLoaded);
}

/**
 * Script that clicks the element `selector` finds whose text matches `text`;
 * false while there is none.
 */
export const clickText = (selector, text) => `
  const target = [...document.querySelectorAll(${JSON.stringify(selector)})]
    .find((element) => new RegExp(${JSON.stringify(text)}).test(element.textContent));
  if (!target) return false;
  target.click();
  return true;`;

/** Opens the menu's item `title` and resolves once the page shows `selector`. */
export async function openMenuItem(probe, title, selector) {
  await probe.waitFor(clickText(".menu-item", `^${title} `));
  await probe.waitFor(`return document.querySelector(${JSON.stringify(selector)}) !== null`, {
    timeout: 20000,
  });
}

/**
 * Registers the suite's start and end for the real window: the stand-ins on
 * the local profile's ports (no robot media unless `media`), the program
 * under its own desktop, and the demo operator signed in. `size`
 * ({ width, height }) sizes the window as a user would before the operator
 * signs in; `robot` selects that robot on the menu; `services` holds further
 * options of the stand-ins. The returned record holds `services`, `hub` and
 * `desktop` once the suite has started.
 */
export function signedInWindowSuite({ size, robot, media = false, services = {} } = {}) {
  const suite = {};
  before(async () => {
    suite.services = await startServices(deployment, { ...services, demo: true, media });
    suite.hub = suite.services.list.find((s) => s.name === "hub").server;
    suite.desktop = await startDesktop();
    if (size !== undefined && (size.width !== 1280 || size.height !== 800))
      await resizeWindow(suite.desktop, size.width, size.height);
    await signInByStorage(suite.desktop.app.probe);
    if (robot !== undefined) await selectRobot(suite.desktop.app.probe, robot);
  });
  after(async () => {
    await suite.desktop?.stop();
    await suite.services?.stop();
  });
  return suite;
}

/** Script that dispatches a key event of `type` on the page's window, as the keyboard sends it. */
export const windowKeyEvent = (type, keyValue, code) =>
  `window.dispatchEvent(new KeyboardEvent(${JSON.stringify(type)}, { key: ${JSON.stringify(keyValue)}, code: ${JSON.stringify(code)}, bubbles: true }));`;

/** Probe script: whether the control screen's event log shows the line `text`. */
export const consoleLineIs = (text) =>
  `return [...document.querySelectorAll(".rc-console-message")].some((e) => e.textContent === ${JSON.stringify(text)});`;

/**
 * The stand-in hub renews a grant of 5 s every 2 s: a renewal may reach the
 * page up to 3 s late before the grant runs out. Renewals sent behind a
 * message of tens of megabytes arrive only after it, on one connection; on a
 * loaded machine that message alone can take longer to arrive, and then no
 * page could have kept the grant.
 */
export const RENEWAL_SLACK_MS = 3000;

/**
 * Marks in the page's event log: each call runs `send` (what the hub sends
 * before the mark, if anything), then sends a small refusal and waits until
 * its line shows, so that everything sent before it has been taken by the
 * page. Resolves with the milliseconds from `send` to the line; waits at
 * most `timeout`.
 */
export function eventLogMarks(hub, probe, { timeout = 60_000 } = {}) {
  let marker = 0;
  return async (send = () => {}) => {
    marker += 1;
    const sentAt = Date.now();
    send();
    hub.controls.send("hardware_profile_result", {
      profile_id: "marker",
      success: false,
      error: `marker ${marker}`,
    });
    await probe.waitFor(consoleLineIs(`CONTROL DENIED // MARKER ${marker}`), { timeout });
    return Date.now() - sentAt;
  };
}
