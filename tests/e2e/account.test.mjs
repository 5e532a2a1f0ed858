// The signed-in operator's account in Chromium against the stand-ins on the
// local profile's ports: the roster with its presence and the account's
// rental merged into the control screen's robot selector, presence that
// follows the service on the 15 s refresh, and a refused token on the roster
// that signs the operator out. The selector is kept as a 1280 x 800
// screenshot under test-artifacts/.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { fleetOf } from "../../testing/core/roster.mjs";
import { demoAccount } from "../../testing/core/state.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { startServices } from "../../testing/services.mjs";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { launchChromium } from "./lib/browser.mjs";
import { openPage } from "./lib/page.mjs";
import { repoRoot, uiDist } from "./lib/paths.mjs";
import { startStaticServer } from "./lib/server.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const tokenKey = "tormvale.auth_token";

/** The page's presence period, and the time a refresh may take on top of it. */
const refreshMs = 15_000;
const refreshSlackMs = 5_000;

// Runs before the page's own scripts in every document of the context, so
// it signs in only once: a page that reloads after signing out stays out.
function signInOnce([key, token]) {
  if (sessionStorage.getItem("e2e.signed-in") !== null) return;
  sessionStorage.setItem("e2e.signed-in", "1");
  localStorage.setItem(key, token);
}

describe("the operator's account in Chromium", () => {
  let services, core, site, chromium;

  before(async () => {
    services = await startServices(deployment, { demo: true, media: false });
    core = services.list.find((s) => s.name === "core").server;
    site = await startStaticServer(uiDist());
    chromium = await launchChromium();
  });
  after(async () => {
    await chromium?.close();
    await site?.close();
    await services?.stop();
  });

  /** A page of the menu signed in with `token` of the demo account; `allow` as for openPage. */
  async function openSignedIn(t, { token = issueSessionToken(demoAccount), allow = [] } = {}) {
    const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
    t.after(() => context.close());
    await context.addInitScript(signInOnce, [tokenKey, token]);
    const page = await openPage(t, context, { allow });
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.goto(site.url);
    return page;
  }

  /** Rows of the selector's open list: name, id, state text and tone. */
  const rowsOf = (list) =>
    list.getByRole("option").evaluateAll((options) =>
      options.map((option) => {
        const state = option.querySelector(".active-tessirod-state");
        return {
          name: option.querySelector(".active-tessirod-name")?.textContent,
          id: option.querySelector(".active-tessirod-id")?.textContent,
          state: state?.textContent,
          tone: [...(state?.classList ?? [])].find((c) => c.startsWith("is-")),
        };
      }),
    );

  /** The state cell of robot `id` in the open list. */
  const stateCell = (list, id) =>
    list
      .getByRole("option")
      .filter({ has: list.page().locator(".active-tessirod-id", { hasText: id }) })
      .locator(".active-tessirod-state");

  test("the robot selector lists the roster with presence and the rental, and follows presence", async (t) => {
    const fleet = fleetOf(core.state);
    t.after(() => fleet.reset());
    const page = await openSignedIn(t);

    const item = page.getByRole("button", { name: /^TESSIROD CONTROL / });
    await item.waitFor();
    // The roster arrives after the menu; the item opens the selected robot.
    await page.waitForFunction(() => localStorage.getItem("tormvale.activeTessirodId") !== null);
    await item.click();
    await page.locator(".tessirod-control").waitFor();

    const trigger = page.locator("button.active-tessirod-trigger");
    await trigger.click();
    assert.equal(await trigger.getAttribute("aria-expanded"), "true");
    const list = page.getByRole("listbox", { name: "Available Tessirods" });
    await list.waitFor();

    // The roster in the service's order, its presence from the status route,
    // the proximity device left out, and the rented robot after them.
    const rows = await rowsOf(list);
    const rental = rows.at(-1);
    assert.deepEqual(rows.slice(0, -1), [
      { name: "PELKOR", id: "TSD-9651", state: "ONLINE", tone: "is-online" },
      { name: "VARN", id: "TSD-1847", state: "ONLINE", tone: "is-online" },
      { name: "GRESHAWK", id: "TSD-1851", state: "OFFLINE", tone: "is-offline" },
      { name: "OSRIC", id: "TSD-2210", state: "OFFLINE", tone: "is-offline" },
    ]);
    // The month's subscription started three days ago: some 27 days are left.
    assert.equal(rental.name, "KORRIN");
    assert.equal(rental.id, "TSD-3302");
    assert.equal(rental.tone, "is-lease");
    assert.match(rental.state, /^LEASE 2[67]D \d{2}H$/);
    await saveScreenshot(page, "control-robot-selector");

    // One robot comes online and another drops off; the open list follows
    // on the next refresh, within one period.
    const changed = Date.now();
    fleet.setPresence("TSD-2210", "online");
    fleet.setPresence("TSD-1847", "offline");
    const deadline = refreshMs + refreshSlackMs;
    await stateCell(list, "TSD-2210")
      .filter({ hasText: /^ONLINE$/ })
      .waitFor({ timeout: deadline });
    await stateCell(list, "TSD-1847")
      .filter({ hasText: /^OFFLINE$/ })
      .waitFor({ timeout: Math.max(1, deadline - (Date.now() - changed)) });
    assert.ok(Date.now() - changed <= deadline, "presence followed within one refresh");

    const followed = await rowsOf(list);
    assert.deepEqual(followed.map(({ id, state, tone }) => ({ id, state, tone })).slice(0, -1), [
      { id: "TSD-9651", state: "ONLINE", tone: "is-online" },
      { id: "TSD-1847", state: "OFFLINE", tone: "is-offline" },
      { id: "TSD-1851", state: "OFFLINE", tone: "is-offline" },
      { id: "TSD-2210", state: "ONLINE", tone: "is-online" },
    ]);
    assert.equal(followed.at(-1).id, "TSD-3302");
    assert.equal(followed.at(-1).tone, "is-lease");
  });

  test("a 401 from the roster signs the operator out, and the menu says the service did", async (t) => {
    t.after(() => core.controls.reset());
    const from = core.controls.requests.length;
    core.controls.failNext("/v1/me/devices", 401);
    // Chromium logs the refused request itself.
    const token = issueSessionToken(demoAccount);
    const page = await openSignedIn(t, { token, allow: [/status of 401/] });

    const button = page.locator("button.operator-access.is-ended");
    await button.waitFor();
    assert.equal(await button.locator(".operator-access-notice").textContent(), "SESSION ENDED BY SERVICE");
    assert.equal(await button.locator(".glass-button-title").textContent(), "AUTHENTICATE");
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), tokenKey), null);
    assert.equal(await page.locator(".operator-access-name").count(), 0);

    const roster = core.controls.requests
      .slice(from)
      .filter((r) => r.method === "GET" && r.path === "/v1/me/devices");
    assert.equal(roster.length, 1, "the roster was asked once, with the token");
    assert.equal(roster[0].headers.authorization, `Bearer ${token}`);
  });

  test("a 401 from the rentals poll on the control screen returns to the menu, which says why", async (t) => {
    t.after(() => core.controls.reset());
    const page = await openSignedIn(t, { allow: [/status of 401/] });
    const item = page.getByRole("button", { name: /^TESSIROD CONTROL / });
    await item.waitFor();
    await page.waitForFunction(() => localStorage.getItem("tormvale.activeTessirodId") !== null);
    await item.click();
    await page.locator(".tessirod-control").waitFor();
    const from = core.controls.requests.length;
    core.controls.failNext("/v1/me/leasing", 401);

    // The next poll is at most one period away.
    await page
      .locator(".menu-container button.operator-access.is-ended")
      .waitFor({ timeout: refreshMs + refreshSlackMs });
    assert.equal(await page.locator(".tessirod-control").count(), 0);
    assert.equal(await page.locator(".operator-access-notice").textContent(), "SESSION ENDED BY SERVICE");
    const refused = core.controls.requests
      .slice(from)
      .filter((r) => r.method === "GET" && r.path === "/v1/me/leasing");
    assert.ok(refused.length >= 1, "the rentals poll asked again");

    // Signing out on purpose later says nothing of the kind: the notice
    // belongs to the refused session only, and a reload forgets it.
    await page.reload();
    await page.getByRole("navigation", { name: "Quorvane navigation" }).waitFor();
    assert.equal(await page.locator(".operator-access-notice").count(), 0);
  });
});
