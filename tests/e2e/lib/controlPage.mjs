import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before } from "node:test";

import { demoAccount } from "../../../testing/core/state.mjs";
import { issueSessionToken } from "../../../testing/lib/token.mjs";
import { startServices } from "../../../testing/services.mjs";
import { launchChromium } from "./browser.mjs";
import { openPage } from "./page.mjs";
import { repoRoot, uiDist } from "./paths.mjs";
import { startStaticServer } from "./server.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));

/**
 * Registers the suite's start and end: the stand-ins on the local profile's
 * ports (the robots stream no media), the built page on loopback and
 * Chromium. The returned record holds `services`, `hub`, `site` and
 * `chromium` once the suite has started.
 */
export function controlSuite() {
  const suite = {};
  before(async () => {
    suite.services = await startServices(deployment, { demo: true, media: false });
    suite.hub = suite.services.list.find((s) => s.name === "hub").server;
    suite.site = await startStaticServer(uiDist());
    suite.chromium = await launchChromium();
  });
  after(async () => {
    await suite.chromium?.close();
    await suite.site?.close();
    await suite.services?.stop();
  });
  return suite;
}

/**
 * Opens TESSIROD CONTROL from the menu of `site` once the roster has loaded
 * and checks that the screen shows `robotId`.
 */
export async function openRobotFromMenu(page, { site, robotId }) {
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(site.url);
  const item = page.getByRole("button", { name: /^TESSIROD CONTROL / });
  // The roster arrives after the menu; the item opens the selected robot.
  await item.waitFor();
  await page.waitForFunction(() => localStorage.getItem("tormvale.activeTessirodId") !== null);
  await item.click();
  await page.locator(".tessirod-control").waitFor();
  assert.equal(await page.locator(".active-tessirod-id").first().textContent(), robotId);
}

/**
 * A signed-in page at 1280 x 800 on the control screen of `robotId`, with
 * control granted: it waits until the controls unlock. The page's context
 * closes when the test ends. `watch(page)` runs before the page opens
 * anything, so that it can listen to the page's connections.
 * `allow` lists console warnings the test expects (see openPage).
 */
export async function openControlPage(t, { chromium, site, robotId, watch, allow = [] }) {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  t.after(() => context.close());
  const token = issueSessionToken(demoAccount);
  await context.addInitScript(
    ([key, value]) => localStorage.setItem(key, value),
    ["tormvale.auth_token", token],
  );
  const page = await openPage(t, context, { allow });
  watch?.(page);
  await openRobotFromMenu(page, { site, robotId });
  // Granted, synchronised, online and bound: the controls unlock.
  await page.locator(".rc-control-quorvane:not(.is-locked)").waitFor({ timeout: 10_000 });
  return page;
}
