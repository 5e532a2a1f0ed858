// The main menu in the real program window (WebKitGTK under Xvfb): it shows
// in its theme with the bitmap cursor and the embedded fonts, plays its cues,
// and leaves the program through the shell's exit command, from Escape and
// from EXIT APP. A screenshot at 1280 x 800 is kept under test-artifacts/.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { artifactsDir } from "./lib/artifacts.mjs";
import {
  bootTimeout,
  launch,
  loudestPlayed,
  makeHome,
  startBus,
  startDisplay,
  startSoundServer,
} from "./lib/window.mjs";

const menuShown =
  "return document.documentElement.dataset.booted === '1' && " +
  "document.querySelector('nav[aria-label=\"Quorvane navigation\"]') !== null";

// Logs every sound started, by file; installed after boot, which is early
// enough because the sound service's players look their methods up on the
// prototypes at each cue. The window plays every sound through Web Audio,
// where a sound is known by its length: the music is the one of 16 s. The
// last source started of each file is kept, with whether it was stopped.
const instrument = `
  window.__plays = [];
  window.__elements = new Map();
  const cueByLength = {
    "0.06": "/assets/sound/click.wav",
    "0.07": "/assets/sound/hover.wav",
    "0.14": "/assets/sound/unhover.wav",
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    const length = this.buffer.duration.toFixed(2);
    const file = this.buffer.duration > 15 && this.buffer.duration < 17
      ? "/assets/sound/phone.mp3"
      : cueByLength[length] ?? "a cue of " + length + " s";
    window.__plays.push(file);
    window.__elements.set(file, { source: this, startedAt: this.context.currentTime, stopped: false });
    return start.apply(this, args);
  };
  // No sound may play from a media element here: one whose player sets up
  // as the page goes away can hang the page for good.
  window.__elementPlays = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__elementPlays.push(this.currentSrc || this.src);
    return play.call(this);
  };
  const stop = AudioBufferSourceNode.prototype.stop;
  AudioBufferSourceNode.prototype.stop = function (...args) {
    for (const played of window.__elements.values()) if (played.source === this) played.stopped = true;
    return stop.apply(this, args);
  };
  return true;`;

// React derives enter and leave from mouseover and mouseout with their related target.
const pointerTo = (title, type) => `
  const item = [...document.querySelectorAll(".menu-item")]
    .find((b) => b.querySelector(".menu-item-title").textContent === ${JSON.stringify(title)});
  const before = window.__plays.length;
  item.dispatchEvent(new MouseEvent(${JSON.stringify(type)}, { bubbles: true, relatedTarget: document.body }));
  // A cue starts once its decoded sound is at hand, a moment after the event.
  const deadline = Date.now() + 5000;
  while (window.__plays.length === before && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 20));
  }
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

  /** Starts the program on a fresh home and waits for the menu; with a sound server if asked. */
  async function start(t, { audio = false } = {}) {
    const home = makeHome();
    const sound = audio ? await startSoundServer(home) : null;
    const app = await launch({ display: display.display, bus: bus.address, home, env: sound?.env });
    t.after(async () => {
      app.probe?.close();
      await app.stop();
      await sound?.stop();
      home.remove();
    });
    await app.probe.waitFor(menuShown, { timeout: bootTimeout });
    return { app, sound };
  }

  it("shows the menu in its theme and plays its cues", async (t) => {
    const { app } = await start(t);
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

  it("plays the looping music and the cues out loud", async (t) => {
    const { app, sound } = await start(t, { audio: true });
    await app.probe.eval(instrument);
    const silence = await loudestPlayed(sound, 500);

    // The first click starts the music, which is still playing a few seconds on.
    await app.probe.eval(`document.body.dispatchEvent(new MouseEvent("click", { bubbles: true })); return true;`);
    const music = await app.probe.waitFor(
      `const m = window.__elements.get("/assets/sound/phone.mp3");
       return m && !m.stopped && m.source.context.state === "running" &&
         m.source.context.currentTime - m.startedAt > 0.5 && { loop: m.source.loop };`,
      { timeout: 15000 },
    );
    assert.deepEqual(music, { loop: true });
    assert.deepEqual(await app.probe.eval("return window.__elementPlays;"), []);
    const withMusic = await loudestPlayed(sound, 1000);
    assert.ok(withMusic > silence + 100, `music at ${withMusic}, silence at ${silence}`);

    // With the music paused, a hover cue alone reaches the speakers. The
    // recorder gets a second to connect, and the recording is long enough for
    // a loaded machine to fetch, decode and play the cue's first use.
    await app.probe.eval(`window.__elements.get("/assets/sound/phone.mp3").source.stop(); return true;`);
    await new Promise((r) => setTimeout(r, 300));
    const recording = loudestPlayed(sound, 6000);
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(await app.probe.eval(pointerTo("HALVANE MAP", "mouseover")), [
      "/assets/sound/hover.wav",
    ]);
    const cue = await recording;
    assert.ok(cue > silence + 100, `hover cue at ${cue}, silence at ${silence}`);
  });

  it("ends the program with exit code 0 on Escape", async (t) => {
    const { app } = await start(t);
    // Pressed after the probe has its answer: the program may end at once.
    await app.probe.eval(`
      setTimeout(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })), 50);
      return true;`);
    assert.equal(await app.exited, 0);
  });

  it("ends the program with exit code 0 from EXIT APP", async (t) => {
    const { app } = await start(t);
    await app.probe.eval(`
      const exit = [...document.querySelectorAll(".menu-item")].find((b) =>
        b.textContent.startsWith("EXIT APP"),
      );
      setTimeout(() => exit.click(), 50);
      return true;`);
    assert.equal(await app.exited, 0);
  });
});
