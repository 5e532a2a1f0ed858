// The main menu of the built page in Chromium: its items and look, the cues
// it plays (observed on the audio elements), navigation, and Escape.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { chromiumOnBuiltPage } from "./lib/browser.mjs";
import { cues, menuItem, openMenuPage } from "./lib/menu.mjs";

const click = "/assets/sound/click.wav";
const hover = "/assets/sound/hover.wav";
const unhover = "/assets/sound/unhover.wav";

const titles = ["TESSIROD CONTROL", "UPGRADE WORKSHOP", "HALVANE MAP", "QUORVANE SETTINGS", "EXIT APP"];

// Runs in the page before its own scripts: every play() call is logged with
// its file, the elements are kept for inspection, and window.close is
// counted instead of honoured so that an exit leaves the page to look at.
function instrument() {
  window.__plays = [];
  window.__audio = new Map();
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const file = new URL(this.src).pathname;
    window.__plays.push(file);
    window.__audio.set(file, this);
    return play.call(this);
  };
  window.__closes = 0;
  window.close = () => {
    window.__closes += 1;
  };
}

const clearCues = (page) => page.evaluate(() => window.__plays.splice(0));

describe("main menu in Chromium", () => {
  const site = chromiumOnBuiltPage();
  const openMenu = (t, options) => openMenuPage(t, site, { instrument, ...options });

  test("shows its five items over the backdrop, in the embedded fonts", async (t) => {
    const page = await openMenu(t, { reducedMotion: "no-preference" });
    const nav = page.getByRole("navigation", { name: "Quorvane navigation" });
    assert.deepEqual(await nav.locator(".menu-item-title").allTextContents(), titles);
    assert.equal(
      await page.getByRole("contentinfo").textContent(),
      "TORMVALE QUORVANE // v0.1.72",
    );

    const looks = await page.evaluate(async () => {
      await document.fonts.ready;
      const wordmark = document.querySelector(".menu-wordmark");
      const title = document.querySelector(".menu-item-title");
      return {
        wordmark: wordmark.complete && wordmark.naturalWidth > 0,
        barlow: document.fonts.check('600 30px "Barlow Condensed"'),
        grotesk: document.fonts.check('700 10px "Space Grotesk"'),
        titleFont: getComputedStyle(title).fontFamily,
        cursor: getComputedStyle(document.querySelector(".menu-item")).cursor,
      };
    });
    assert.equal(looks.wordmark, true, "the wordmark picture loads");
    assert.equal(looks.barlow, true, "Barlow Condensed is loaded from the bundle");
    assert.equal(looks.grotesk, true, "Space Grotesk is loaded from the bundle");
    assert.match(looks.titleFont, /^"Barlow Condensed"/);
    assert.match(looks.cursor, /pointer-quorvane\.svg.*3 3, crosshair/);

    // The hero picture has arrived once the browser has its size.
    const heroLoaded = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve(img.naturalWidth > 0);
          img.onerror = () => resolve(false);
          img.src = "/assets/hero.png";
        }),
    );
    assert.equal(heroLoaded, true);
    // The still backdrop is one picture of the window's pixel size, with the
    // hero showing through the lightest part of the shade.
    await page.waitForFunction(() => {
      const picture = document.querySelector("canvas.menu-backdrop-picture");
      if (picture?.width !== 1280 || picture.height !== 800) return false;
      const [r, g, b] = picture.getContext("2d").getImageData(900, 420, 1, 1).data;
      return r + g + b > 3 * 12;
    });
    // Let the entry animations settle before the picture is taken.
    await page.waitForTimeout(800);
    await saveScreenshot(page, "menu-1280x800");
  });

  test("plays hover as the pointer enters an item and unhover as it leaves", async (t) => {
    const page = await openMenu(t);
    await menuItem(page, "HALVANE MAP").hover();
    assert.deepEqual(await cues(page), [hover]);
    // While one item is chosen the others step back. The styles follow the
    // hover on a later frame, so wait until they have settled.
    await page.waitForFunction(
      (want) =>
        JSON.stringify(
          [...document.querySelectorAll(".menu-item")].map((b) => getComputedStyle(b).opacity),
        ) === want,
      JSON.stringify(["0.4", "0.4", "1", "0.4", "0.4"]),
      { timeout: 5000 },
    );
    await menuItem(page, "QUORVANE SETTINGS").hover();
    await page.mouse.move(1200, 760);
    assert.deepEqual(await cues(page), [hover, unhover, hover, unhover]);
  });

  test("the cue files load and decode in the browser", async (t) => {
    const page = await openMenu(t);
    await menuItem(page, "HALVANE MAP").hover();
    await page.mouse.move(1200, 760);
    await menuItem(page, "QUORVANE SETTINGS").click();
    const state = await page.waitForFunction(() => {
      const elements = [...window.__audio.values()];
      const settled = elements.every((a) => a.error !== null || a.readyState >= 1);
      return settled && elements.map((a) => [new URL(a.src).pathname, a.error?.code ?? null]);
    });
    const loaded = Object.fromEntries(await state.jsonValue());
    assert.deepEqual(
      Object.keys(loaded).sort(),
      [click, hover, "/assets/sound/phone.mp3", unhover].sort(),
    );
    assert.deepEqual(Object.values(loaded), [null, null, null, null], "no media errors");
  });

  for (const [title, heading, back] of [
    ["HALVANE MAP", "HALVANE MAP", "EXIT MAP"],
    ["QUORVANE SETTINGS", "SYSTEM SETTINGS", "Return to the Quorvane main menu"],
  ]) {
    test(`pressing ${title} plays the click and opens its screen; BACK returns`, async (t) => {
      const page = await openMenu(t);
      await menuItem(page, title).click();
      await page.getByRole("heading", { level: 1, name: heading }).waitFor();
      assert.deepEqual(await cues(page), [hover, click]);
      await clearCues(page);
      await page.getByRole("button", { name: back }).click();
      await page.getByRole("navigation", { name: "Quorvane navigation" }).waitFor();
      assert.deepEqual((await cues(page)).at(-1), click);
    });
  }

  for (const title of ["TESSIROD CONTROL", "UPGRADE WORKSHOP"]) {
    test(`${title} without a robot plays the click, then the warning, and stays`, async (t) => {
      const page = await openMenu(t);
      await menuItem(page, title).click();
      assert.deepEqual(await cues(page), [hover, click, unhover]);
      assert.equal(await page.locator(".menu-container").count(), 1);
    });
  }

  test("Escape on the menu plays the warning and exits; a held key exits once", async (t) => {
    const page = await openMenu(t);
    await page.keyboard.down("Escape");
    // Further key-downs of a held key are auto-repeats.
    await page.keyboard.down("Escape");
    await page.keyboard.down("Escape");
    await page.keyboard.up("Escape");
    await page.waitForFunction(() => window.__closes > 0);
    assert.deepEqual(await cues(page), [unhover]);
    // Outside the shell both shell commands fail; the web view's close is the last way out.
    assert.equal(await page.evaluate(() => window.__closes), 1);
  });

  test("EXIT APP plays the warning and exits", async (t) => {
    const page = await openMenu(t);
    await menuItem(page, "EXIT APP").click();
    await page.waitForFunction(() => window.__closes > 0);
    assert.deepEqual(await cues(page), [hover, unhover]);
  });

  test("an Escape already consumed by a dialog never exits", async (t) => {
    const page = await openMenu(t);
    await page.evaluate(() => {
      window.addEventListener("keydown", (event) => event.preventDefault(), { capture: true });
    });
    await page.keyboard.press("Escape");
    // Give a wrongly handled key time to reach the exit.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    assert.deepEqual(await cues(page), []);
    assert.equal(await page.evaluate(() => window.__closes), 0);
  });

  test("Escape on the settings screen returns to the menu; on the map it does nothing", async (t) => {
    const page = await openMenu(t);
    await menuItem(page, "QUORVANE SETTINGS").click();
    // The settings screen is loaded on first use; the operator sees it first.
    await page.getByRole("heading", { name: "SYSTEM SETTINGS" }).waitFor();
    await clearCues(page);
    await page.keyboard.press("Escape");
    await page.getByRole("navigation", { name: "Quorvane navigation" }).waitFor();
    assert.deepEqual(await cues(page), [click]);

    await menuItem(page, "HALVANE MAP").click();
    // The map is loaded on first use: an Escape before it is shown is the menu's.
    await page.getByRole("heading", { level: 1, name: "HALVANE MAP" }).waitFor();
    await clearCues(page);
    await page.keyboard.press("Escape");
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "HALVANE MAP");
    assert.deepEqual(await cues(page), []);
    assert.equal(await page.evaluate(() => window.__closes), 0);
  });
});
