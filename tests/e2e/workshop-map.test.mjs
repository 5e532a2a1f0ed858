// The upgrade workshop and the site map in Chromium against the stand-ins:
// a work order for the demo robot built and confirmed, the unavailable
// profile of a robot without one, and on the map a structure searched, its
// details read, the route previewed and the robot's control screen opened
// from it, with the refusal for a robot that is not in the roster.
// Screenshots at 1280 x 800 go under test-artifacts/.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { fleetOf } from "../../testing/core/roster.mjs";
import { demoAccount } from "../../testing/core/state.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { controlSuite } from "./lib/controlPage.mjs";
import { openPage } from "./lib/page.mjs";

// Runs in the page before its own scripts: every cue's file is logged.
function instrument() {
  window.__plays = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__plays.push(new URL(this.src).pathname);
    return play.call(this);
  };
}

// The warning of a refusal is the unhover cue.
const warning = "/assets/sound/unhover.wav";

/** A signed-in page at 1280 x 800 on the menu; `selected` is stored as the chosen robot first. */
async function openSignedIn(t, suite, { selected = null } = {}) {
  const context = await suite.chromium.browser.newContext({
    viewport: { width: 1280, height: 800 },
    reducedMotion: "reduce",
  });
  t.after(() => context.close());
  await context.addInitScript(instrument);
  await context.addInitScript(
    ([token, robot]) => {
      localStorage.setItem("tormvale.auth_token", token);
      if (robot !== null && sessionStorage.getItem("seeded") === null) {
        localStorage.setItem("tormvale.activeTessirodId", robot);
        sessionStorage.setItem("seeded", "1");
      }
    },
    [issueSessionToken(demoAccount), selected],
  );
  const page = await openPage(t, context);
  await page.goto(suite.site.url);
  await page.getByRole("navigation", { name: "Quorvane navigation" }).waitFor();
  return page;
}

const menuItem = (page, title) =>
  page.getByRole("button", { name: new RegExp(`^${title} `) });

/**
 * Chooses a menu item until `screen` shows. The workshop needs the roster,
 * which arrives after the menu; until then the item is refused with the
 * warning and nothing changes, so choosing it again is harmless.
 */
async function openFromMenu(page, title, screen) {
  const deadline = Date.now() + 20_000;
  const menu = page.getByRole("navigation", { name: "Quorvane navigation" });
  for (;;) {
    await menuItem(page, title).click();
    // Once the menu is gone the screen is on its way (its code may still be loading).
    await page
      .waitForFunction(
        () => document.querySelector(".menu-item") === null,
        null,
        {
          timeout: 1_000,
        },
      )
      .catch(() => {});
    if ((await menu.count()) === 0) break;
    if (Date.now() > deadline)
      throw new Error(`the menu kept refusing ${title}`);
  }
  await page.locator(screen).waitFor();
}

const chunkLoaded = (page, name) =>
  page.evaluate(
    (prefix) =>
      performance
        .getEntriesByType("resource")
        .some((entry) =>
          new URL(entry.name).pathname.startsWith(`/assets/${prefix}-`),
        ),
    name,
  );

describe("upgrade workshop and site map in Chromium", () => {
  const suite = controlSuite();

  test("a robot without a workshop profile gets the unavailable screen", async (t) => {
    const page = await openSignedIn(t, suite);
    await page.waitForFunction(
      () => localStorage.getItem("tormvale.activeTessirodId") !== null,
    );
    await openFromMenu(page, "UPGRADE WORKSHOP", ".upgrade-workshop");
    await page.getByText("WORKSHOP PROFILE UNAVAILABLE").waitFor();
    assert.match(
      await page.getByRole("heading", { level: 1 }).textContent(),
      /^TSD-9651 \/\/ /,
    );
    await saveScreenshot(page, "workshop-unavailable");
    await page.getByRole("button", { name: /RETURN TO MAIN MENU/ }).click();
    await page
      .getByRole("navigation", { name: "Quorvane navigation" })
      .waitFor();
  });

  test("builds and confirms a work order for TSD-1851", async (t) => {
    const page = await openSignedIn(t, suite, { selected: "TSD-1851" });
    assert.equal(
      await chunkLoaded(page, "UpgradeWorkshop"),
      false,
      "the menu loads no workshop",
    );
    await openFromMenu(page, "UPGRADE WORKSHOP", ".upgrade-workshop .uw-shell");
    assert.equal(await chunkLoaded(page, "UpgradeWorkshop"), true);

    assert.equal(
      await page.locator(".uw-upgrade-count").textContent(),
      "03 UPGRADES AVAILABLE",
    );
    const shells = page.getByRole("radiogroup", {
      name: "BODY SHELLS options",
    });
    assert.equal(await shells.getByRole("radio").count(), 4);
    // The card pictures are our own, loaded lazily, and arrive.
    const picture = shells.locator("img").first();
    assert.equal(await picture.getAttribute("loading"), "lazy");
    await page.waitForFunction(
      () =>
        document.querySelector(".uw-card img")?.complete &&
        document.querySelector(".uw-card img").naturalWidth > 0,
    );

    const order = page.getByRole("complementary", { name: "Workshop order" });
    await page.getByRole("button", { name: /MOTORS/ }).click();
    await page.getByRole("radio", { name: /DORRAN S330/ }).click();
    await page.getByRole("button", { name: /SPEAKERS/ }).click();
    await page.getByRole("radio", { name: /TAMBRIN H108/ }).click();
    const sums = await order.locator(".uw-order-sums").innerText();
    assert.match(sums, /INSTALLED TOTAL\s+€353\.00/);
    assert.match(sums, /ESTIMATED ATELIER TIME\s+03H 45M/);
    assert.match(sums, /PARTS \+ LABOR WARRANTY\s+12 MONTHS/);
    assert.deepEqual(
      await order.locator(".uw-order-line-replaces").allTextContents(),
      ["MOTORS // REPLACES DORRAN B210", "SPEAKERS // REPLACES TAMBRIN C82"],
    );
    await saveScreenshot(page, "workshop-order");

    await order.getByRole("button", { name: /CONFIRM WORK ORDER/ }).click();
    await order.getByRole("button", { name: /REQUEST CREATED/ }).waitFor();
    // A confirmed order leaves without asking.
    await page.keyboard.press("Escape");
    await page
      .getByRole("navigation", { name: "Quorvane navigation" })
      .waitFor();
  });

  test("searches a structure, previews the route and opens the robot's control screen", async (t) => {
    const page = await openSignedIn(t, suite);
    await page.waitForFunction(
      () => localStorage.getItem("tormvale.activeTessirodId") !== null,
    );
    assert.equal(
      await chunkLoaded(page, "SiteMap"),
      false,
      "the menu loads no map",
    );
    await openFromMenu(page, "HALVANE MAP", ".technopark-map");

    const field = page.getByRole("combobox", {
      name: "Search structure or district",
    });
    await field.fill("bld-m01");
    const results = page.getByRole("listbox", { name: "Map search results" });
    await results.getByText("TESSIROD ATELIER").click();

    const details = page.getByRole("complementary", {
      name: "Selection details",
    });
    assert.equal(
      await details.getByRole("heading").textContent(),
      "TESSIROD ATELIER",
    );
    const facts = await details.innerText();
    assert.match(facts, /TESSIROD ON SITE/);
    assert.match(facts, /ADDRESS\s+Via Vestrin 14/);
    assert.match(facts, /COORDINATES\s+34\.5E \/ 62\.0N/);
    assert.match(facts, /BASE FOOTPRINT\s+1\.0 × 0\.6 M \/ 0\.60 M²/);
    assert.match(
      await page.locator(".tm-readout").textContent(),
      /ZOOM 12\.00$/,
    );

    await details.getByRole("button", { name: /PREVIEW ROUTE/ }).click();
    await details.getByText("ILLUSTRATIVE ROUTE ACTIVE").waitFor();
    assert.equal(
      await details.locator(".tm-route-status p").nth(1).textContent(),
      "TSD-1851 // APPROX. 131 M",
    );
    assert.equal(await page.locator(".tm-route-line").count(), 1);
    await saveScreenshot(page, "map-route");

    await details
      .getByRole("button", { name: /OPEN TSD-1851 CONTROL/ })
      .click();
    await page.locator(".tessirod-control").waitFor();
    assert.equal(
      await page.locator(".active-tessirod-id").first().textContent(),
      "TSD-1851",
    );

    // Back from the control screen to the map, which shows the view it had.
    await page.keyboard.press("Escape");
    await page.locator(".technopark-map").waitFor();
    await details.getByText("ILLUSTRATIVE ROUTE ACTIVE").waitFor();
    assert.equal(
      await details.getByRole("heading").textContent(),
      "TESSIROD ATELIER",
    );
  });

  test("refuses to open a robot that is not in the roster", async (t) => {
    const fleet = fleetOf(
      suite.services.list.find((s) => s.name === "core").server.state,
    );
    fleet.setRoster(demoAccount.subject, [
      { id: "TSD-9651", roles: ["operator"] },
    ]);
    t.after(() => fleet.reset());
    const page = await openSignedIn(t, suite);
    await page.waitForFunction(
      () => localStorage.getItem("tormvale.activeTessirodId") === "TSD-9651",
    );
    await openFromMenu(page, "HALVANE MAP", ".technopark-map");

    await page
      .getByRole("combobox", { name: "Search structure or district" })
      .fill("custodia");
    await page
      .getByRole("listbox", { name: "Map search results" })
      .getByText("CUSTODIA COMMAND")
      .click();
    const details = page.getByRole("complementary", {
      name: "Selection details",
    });
    await details.getByText("ASSIGNED TESSIROD").waitFor();
    await page.evaluate(() => window.__plays.splice(0));
    await details
      .getByRole("button", { name: /OPEN TSD-1851 CONTROL/ })
      .click();
    await page.waitForFunction(
      (file) => window.__plays.includes(file),
      warning,
    );
    assert.equal(await page.locator(".tessirod-control").count(), 0);
    assert.equal(await page.locator(".technopark-map").count(), 1);
  });

  test("zooms with the wheel over the plan and pans by dragging, once per frame", async (t) => {
    const page = await openSignedIn(t, suite);
    await openFromMenu(page, "HALVANE MAP", ".technopark-map");
    await page.getByRole("button", { name: /FIT PARK/ }).click();
    const readout = page.locator(".tm-readout");
    await page.waitForFunction(() =>
      document.querySelector(".tm-readout").textContent.endsWith("ZOOM 1.00"),
    );
    const box = await page.locator(".tm-svg").boundingBox();
    await page.mouse.move(box.x + 20, box.y + box.height / 2);
    await page.mouse.wheel(0, -100);
    await page.waitForFunction(() =>
      document.querySelector(".tm-readout").textContent.endsWith("ZOOM 1.18"),
    );
    for (let i = 0; i < 4; i += 1) await page.mouse.wheel(0, -100);
    await page.waitForFunction(() =>
      / ZOOM 2\.29$/.test(document.querySelector(".tm-readout").textContent),
    );
    // Dragging the plan towards the south-east shows what lies north-west.
    await page.mouse.down();
    await page.mouse.move(box.x + 220, box.y + box.height / 2 + 200, {
      steps: 10,
    });
    await page.mouse.up();
    await page.waitForFunction(
      () =>
        !document
          .querySelector(".tm-readout")
          .textContent.startsWith("CENTER 100E / 200N"),
    );
    const [, x, y] = /CENTER (\d+)E \/ (\d+)N/.exec(
      await readout.textContent(),
    );
    assert.ok(
      Number(x) < 100 && Number(y) < 200,
      `the centre moved north-west: ${x}, ${y}`,
    );
    await saveScreenshot(page, "map-zoomed");
  });
});
