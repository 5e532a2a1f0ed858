// The free test drive of the built page in Chromium against the stand-in
// core service on the local profile's ports: a signed-in operator books a
// slot from the menu's dock and sees the countdown to it in the dialog and
// on the dock. The menu with the dock, the schedule and the booked dialog are
// kept as 1280 x 800 screenshots, with the robot choice.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { demoAccount } from "../../testing/core/state.mjs";
import { deskOf } from "../../testing/core/rentals.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { startServices } from "../../testing/services.mjs";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { launchChromium } from "./lib/browser.mjs";
import { openPage } from "./lib/page.mjs";
import { repoRoot, uiDist } from "./lib/paths.mjs";
import { startStaticServer } from "./lib/server.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));

// Runs before the page's own scripts: the operator is signed in.
function signIn(token) {
  localStorage.setItem("tormvale.auth_token", token);
}

const countdown = /^(?:\d{2,}D )?\d{2}:\d{2}:\d{2}$/;

/** Seconds of a countdown text such as "01D 02:03:04". */
function seconds(text) {
  const match = /^(?:(\d+)D )?(\d{2}):(\d{2}):(\d{2})$/.exec(text);
  assert.ok(match, `not a countdown: ${text}`);
  const [, days = "0", h, m, s] = match;
  return ((Number(days) * 24 + Number(h)) * 60 + Number(m)) * 60 + Number(s);
}

describe("the free test drive in Chromium", () => {
  let server, chromium, services, core;

  before(async () => {
    services = await startServices(deployment, { demo: true });
    core = services.list.find((s) => s.name === "core").server;
    server = await startStaticServer(uiDist());
    chromium = await launchChromium();
  });
  after(async () => {
    await chromium?.close();
    await server?.close();
    await services?.stop();
  });

  test("books a slot from the dock and counts down to it", async (t) => {
    const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
    t.after(() => context.close());
    await context.addInitScript(signIn, issueSessionToken(demoAccount));
    const page = await openPage(t, context);
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.goto(server.url);

    const strip = page.locator("button.test-drive-strip");
    await page.locator(".operator-access-name").getByText(demoAccount.name).waitFor();
    assert.deepEqual(await strip.locator(".test-drive-kicker, .test-drive-strip-title").allTextContents(), [
      "DEMO STAGE",
      "FREE TEST DRIVE",
    ]);
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, "menu-test-drive-dock");

    await strip.click();
    const dialog = page.getByRole("dialog", { name: "FREE TEST DRIVE" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "PELKOR TSD-9651" }).click();
    await saveScreenshot(page, "test-drive-choice");
    await dialog.getByRole("button", { name: "CHOOSE A TIME" }).click();

    // The view opens on the first day with a free slot (today's may be over).
    // A slot that has begun can no longer be booked, and the first open one
    // may begin within seconds, before the key is pressed on a busy machine:
    // the test books the day's second open slot, which begins half an hour
    // later at least, or the first of the next day.
    const free = dialog.locator(".test-drive-slot:not(.is-booked)");
    await free.first().waitFor();
    if ((await free.count()) < 2) {
      const nextDay = dialog.locator(".test-drive-day.is-selected + .test-drive-day");
      if ((await nextDay.count()) === 1) await nextDay.click();
      else await dialog.getByRole("button", { name: "Next week" }).click();
      await free.first().waitFor();
    }
    const open = (await free.count()) < 2 ? free.first() : free.nth(1);
    const time = await open.locator(".test-drive-slot-time").textContent();
    await open.click();
    assert.equal(await dialog.locator(".test-drive-summary-label").textContent(), "SELECTED SLOT");
    await saveScreenshot(page, "test-drive-schedule");

    await dialog.getByRole("button", { name: "BOOK TEST DRIVE" }).click();
    const booked = page.getByRole("dialog", { name: "TEST DRIVE BOOKED" });
    await booked.waitFor();
    const slot = await booked.locator(".test-drive-booked-slot").textContent();
    assert.ok(slot.includes(`· ${time}–`), `${slot} is the chosen ${time} slot`);
    const count = booked.locator(".test-drive-booked-count");
    assert.match(await count.textContent(), countdown);
    assert.equal(await booked.locator(".test-drive-booked-label").textContent(), "ACCESS IN");
    await saveScreenshot(page, "test-drive-booked");

    const leases = deskOf(core.state)
      .agreementsOf(demoAccount.subject)
      .filter((lease) => lease.mode === "slot" && lease.status === "active");
    assert.equal(leases.length, 1);
    assert.equal(leases[0].deviceId, "TSD-9651");

    await booked.getByRole("button", { name: "DONE" }).click();
    await booked.waitFor({ state: "detached" });
    const kicker = strip.locator(".test-drive-kicker");
    const title = strip.locator(".test-drive-strip-title");
    assert.equal(await kicker.textContent(), "TEST DRIVE · ACCESS IN");
    const before = seconds(await title.textContent());
    await page.waitForFunction(
      (start) => {
        const text = document.querySelector(".test-drive-strip-title")?.textContent ?? "";
        const m = /^(?:(\d+)D )?(\d{2}):(\d{2}):(\d{2})$/.exec(text);
        if (!m) return false;
        const left = ((Number(m[1] ?? 0) * 24 + Number(m[2])) * 60 + Number(m[3])) * 60 + Number(m[4]);
        return left < start;
      },
      before,
      { timeout: 5000 },
    );
    assert.ok(seconds(await title.textContent()) < before, "the dock counts down");
    await saveScreenshot(page, "menu-test-drive-counting");
  });
});
