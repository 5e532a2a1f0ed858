import assert from "node:assert/strict";

import { demoAccount } from "../../../testing/core/state.mjs";
import { issueSessionToken } from "../../../testing/lib/token.mjs";
import { openPage } from "./page.mjs";

/**
 * A signed-in page at 1280 x 800 on the control screen of `robotId`, with
 * control granted: it opens the robot from the menu and waits until the
 * controls unlock. The page's context closes when the test ends.
 */
export async function openControlPage(t, { chromium, site, robotId }) {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  t.after(() => context.close());
  const token = issueSessionToken(demoAccount);
  await context.addInitScript(
    ([key, value]) => localStorage.setItem(key, value),
    ["tormvale.auth_token", token],
  );
  const page = await openPage(t, context);
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(site.url);
  const item = page.getByRole("button", { name: /^TESSIROD CONTROL / });
  // The roster arrives after the menu; the item opens the selected robot.
  await item.waitFor();
  await page.waitForFunction(() => localStorage.getItem("tormvale.activeTessirodId") !== null);
  await item.click();
  await page.locator(".tessirod-control").waitFor();
  assert.equal(await page.locator(".active-tessirod-id").first().textContent(), robotId);
  // Granted, synchronised, online and bound: the controls unlock.
  await page.locator(".rc-control-quorvane:not(.is-locked)").waitFor({ timeout: 10_000 });
  return page;
}
