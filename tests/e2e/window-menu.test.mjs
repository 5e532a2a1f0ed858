// The main menu in the real program window (WebKitGTK under Xvfb): it shows
// in its theme with the bitmap cursor and the embedded fonts, plays its cues,
// and leaves the program through the shell's exit command, from Escape and
// from EXIT APP. A screenshot at 1280 x 800 is kept under test-artifacts/.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { artifactsDir } from "./lib/artifacts.mjs";
import { launch, makeHome, startBus, startDisplay } from "./lib/window.mjs";

const menuShown =
  "return document.documentElement.dataset.booted === '1' && " +
  "document.querySelector('nav[aria-label=\"Quorvane navigation\"]') !== null";

// Logs every play() call by file; installed after boot, which is early enough
// because the sound service looks play() up on the prototype at each cue.
const instrument = `
  window.__plays = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__plays.push(new URL(this.src).pathname);
    return play.call(this);
  };
  return true;`;

// React derives enter and leave from mouseover and mouseout with their related target.
const pointerTo = (title, type) => `
  const item = [...document.querySelectorAll(".menu-item")]
    .find((b) => b.querySelector(".menu-item-title").textContent === ${JSON.stringify(title)});
  item.dispatchEvent(new MouseEvent(${JSON.stringify(type)}, { bubbles: true, relatedTarget: document.body }));
  return window.__plays.filter((f) => !f.endsWith("/phone.mp3"));`;

describe("the main menu in the program window", () => {
  let display, bus;

  before(async () => {
    display = await startDisplay();
    bus = await startBus();
  });

  after(async () => {
    await bus?.stop();
    await display?.stop();
  });

  /** Starts the program on a fresh home and waits for the menu. */
  async function start(t) {
    const home = makeHome();
    const app = await launch({ display: display.display, bus: bus.address, home });
    t.after(async () => {
      app.probe?.close();
      await app.stop();
      home.remove();
    });
    await app.probe.waitFor(menuShown);
    return app;
  }

  it("shows the menu in its theme and plays its cues", async (t) => {
    const app = await start(t);
    const look = await app.probe.eval(`
      await document.fonts.ready;
      const item = document.querySelector(".menu-item");
      return {
        webview: document.documentElement.dataset.webview ?? null,
        cursor: getComputedStyle(item).cursor,
        titles: [...document.querySelectorAll(".menu-item-title")].map((e) => e.textContent),
        barlow: document.fonts.check('600 30px "Barlow Condensed"'),
        wordmark: document.querySelector(".menu-wordmark").naturalWidth > 0,
      };`);
    assert.equal(look.webview, "webkitgtk");
    assert.match(look.cursor, /pointer-quorvane\.png/);
    assert.deepEqual(look.titles, [
      "TESSIROD CONTROL",
      "UPGRADE WORKSHOP",
      "HALVANE MAP",
      "QUORVANE SETTINGS",
      "EXIT APP",
    ]);
    assert.equal(look.barlow, true, "the bundled Barlow Condensed is in use");
    assert.equal(look.wordmark, true, "the wordmark picture loads from the embedded files");

    mkdirSync(artifactsDir, { recursive: true });
    // The entry animations take well under a second; let them settle first.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await app.probe.snapshot(path.join(artifactsDir, "window-menu-1280x800.png"));

    await app.probe.eval(instrument);
    assert.deepEqual(await app.probe.eval(pointerTo("HALVANE MAP", "mouseover")), [
      "/assets/sound/hover.wav",
    ]);
    assert.deepEqual(await app.probe.eval(pointerTo("HALVANE MAP", "mouseout")), [
      "/assets/sound/hover.wav",
      "/assets/sound/unhover.wav",
    ]);
  });

  it("ends the program with exit code 0 on Escape", async (t) => {
    const app = await start(t);
    // Pressed after the probe has its answer: the program may end at once.
    await app.probe.eval(`
      setTimeout(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })), 50);
      return true;`);
    assert.equal(await app.exited, 0);
  });

  it("ends the program with exit code 0 from EXIT APP", async (t) => {
    const app = await start(t);
    await app.probe.eval(`
      const exit = [...document.querySelectorAll(".menu-item")].find((b) =>
        b.textContent.startsWith("EXIT APP"),
      );
      setTimeout(() => exit.click(), 50);
      return true;`);
    assert.equal(await app.exited, 0);
  });
});
