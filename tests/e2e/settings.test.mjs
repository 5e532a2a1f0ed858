// The settings screen and the menu's conditions panel in Chromium: a change
// made on the settings screen survives a reload, the microphones come from
// the browser's device listing, the effects level plays its click only when
// the pointer lets go, and both screens are kept as 1280 x 800 screenshots.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { chromiumOnBuiltPage } from "./lib/browser.mjs";
import { cues, menuItem, openMenuPage } from "./lib/menu.mjs";

const click = "/assets/sound/click.wav";
const settingsKey = "tormvale.systemSettings.v1";

// Runs in the page before its own scripts: the browser has no microphones in
// a container, so its device listing answers with two, one without a name;
// and every play() call is logged with its file.
function instrument() {
  const devices = [
    { deviceId: "desk-usb", kind: "audioinput", label: "Desk USB microphone", groupId: "a" },
    { deviceId: "speakers", kind: "audiooutput", label: "Speakers", groupId: "a" },
    { deviceId: "headset", kind: "audioinput", label: "", groupId: "b" },
  ];
  navigator.mediaDevices.enumerateDevices = () => Promise.resolve(devices);
  window.__plays = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__plays.push(new URL(this.src).pathname);
    return play.call(this);
  };
}

describe("settings screen in Chromium", () => {
  const site = chromiumOnBuiltPage();
  const openMenu = (t, options) => openMenuPage(t, site, { instrument, ...options });

  async function openSettings(page) {
    await menuItem(page, "QUORVANE SETTINGS").click();
    await page.getByRole("heading", { level: 1, name: "SYSTEM SETTINGS" }).waitFor();
  }

  const microphone = (page) => page.getByRole("combobox", { name: "INPUT DEVICE" });
  const switchNamed = (page, name) => page.getByRole("switch", { name });

  test("changes made on the screen are kept across a reload", async (t) => {
    const page = await openMenu(t);
    await openSettings(page);

    await page.getByRole("slider", { name: "Music volume" }).fill("23");
    const effects = page.getByRole("slider", { name: "Sound effects volume" });
    await effects.focus();
    await page.keyboard.press("End");
    for (let i = 0; i < 5; i += 1) await page.keyboard.press("ArrowLeft");
    await switchNamed(page, "Enable background music").click();
    await switchNamed(page, "Enable camera CRT scanline overlay").click();
    await page.getByRole("textbox", { name: "CONTROL HUB URL" }).fill("wss://hub.example.test/io");
    await microphone(page).selectOption("desk-usb");

    const expected = {
      hubUrl: "wss://hub.example.test/io",
      crtOverlay: false,
      musicEnabled: false,
      musicVolume: 23,
      sfxEnabled: true,
      sfxVolume: 95,
      desktopMicrophoneId: "desk-usb",
      desktopMicrophoneLabel: "Desk USB microphone",
    };
    const stored = () =>
      page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "null"), settingsKey);
    assert.deepEqual(await stored(), expected);

    await page.reload();
    await page.getByRole("navigation", { name: "Quorvane navigation" }).waitFor();
    await openSettings(page);
    assert.equal(await page.getByRole("slider", { name: "Music volume" }).inputValue(), "23");
    assert.equal(await effects.inputValue(), "95");
    assert.equal(await effects.getAttribute("aria-valuetext"), "95 percent");
    assert.equal(await switchNamed(page, "Enable background music").isChecked(), false);
    assert.equal(await switchNamed(page, "Enable interface sound effects").isChecked(), true);
    assert.equal(
      await switchNamed(page, "Enable camera CRT scanline overlay").isChecked(),
      false,
    );
    assert.equal(
      await page.getByRole("textbox", { name: "CONTROL HUB URL" }).inputValue(),
      "wss://hub.example.test/io",
    );
    assert.equal(await microphone(page).inputValue(), "desk-usb");
    assert.deepEqual(await stored(), expected);
  });

  test("lists the browser's microphones, numbering the unnamed one", async (t) => {
    const page = await openMenu(t);
    await openSettings(page);
    await page.getByRole("option", { name: "Microphone 2" }).waitFor({ state: "attached" });
    assert.deepEqual(await microphone(page).locator("option").allTextContents(), [
      "System default",
      "Desk USB microphone",
      "Microphone 2",
    ]);
  });

  test("the effects level clicks once when the dragging pointer lets go", async (t) => {
    const page = await openMenu(t);
    await openSettings(page);
    const box = await page.getByRole("slider", { name: "Sound effects volume" }).boundingBox();
    await page.evaluate(() => window.__plays.splice(0));
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width - 4, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.6, y, { steps: 5 });
    await page.mouse.move(box.x + box.width * 0.4, y, { steps: 5 });
    assert.deepEqual(await cues(page), []);
    await page.mouse.up();
    assert.deepEqual(await cues(page), [click]);
    const level = Number(
      await page.getByRole("slider", { name: "Sound effects volume" }).inputValue(),
    );
    assert.ok(level > 30 && level < 50, `the level follows the pointer (${level})`);
  });

  test("screenshots of the settings screen and of the menu with its conditions panel", async (t) => {
    const page = await openMenu(t, { reducedMotion: "no-preference" });
    const panel = page.getByRole("complementary", { name: "Halvane conditions" });
    await panel.waitFor();
    // The clock shows maker time with its Latin date.
    assert.match(await panel.locator("time").textContent(), /^\d\d:\d\d:\d\d$/);
    assert.match(
      await panel.locator(".halvane-date").textContent(),
      /^\d\d (IANUARIUS|FEBRUARIUS|MARTIUS|APRILIS|MAIUS|IUNIUS|IULIUS|AUGUSTUS|SEPTEMBER|OCTOBER|NOVEMBER|DECEMBER) \d{4}$/,
    );
    // The entry, the outline and the readings' count have finished by then.
    await page.waitForFunction(
      () =>
        document.querySelector(".halvane-reading-value")?.textContent === "31.4" &&
        document.querySelector(".halvane-frame") !== null,
    );
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(1600);
    const layout = await page.evaluate(() => {
      const panelBox = document.querySelector(".halvane-panel").getBoundingClientRect();
      const navBox = document.querySelector(".menu-nav").getBoundingClientRect();
      return { panelRight: panelBox.right, panelLeft: panelBox.left, navRight: navBox.right };
    });
    assert.ok(layout.panelLeft > layout.navRight, "the panel stands clear of the menu");
    assert.ok(Math.abs(1280 - layout.panelRight - 39.68) < 1, "the panel meets the right gutter");
    await saveScreenshot(page, "menu-conditions-1280x800");

    await openSettings(page);
    await page.getByRole("option", { name: "Microphone 2" }).waitFor({ state: "attached" });
    await page.waitForTimeout(400);
    await saveScreenshot(page, "settings-1280x800");
  });
});
