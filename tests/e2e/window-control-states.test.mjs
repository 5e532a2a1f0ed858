// What the operator sees of the control screen's states in the real program
// window, at the window's 1280 x 800 and at the smallest window its layout
// steps down to (1024 x 640): stills of the screen at rest, while driving
// (a held drive key, a headlight on at another level, another resolution)
// and in stand-by are read off the display, and each control's own box must
// change where its state changed. Keys that are disabled (the S3 board's
// audio row) must look dimmer than a usable key. Every key of the control
// section and of the DEVICE SETUP dialog must lie inside the window and
// under nothing else, the dialog holding twelve keyboard commands. The
// stand-by key must send the robot one stream command a press. Stills go
// under test-artifacts/ for a person to look at.

import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { until } from "../../testing/lib/until.mjs";
import {
  boxesOf,
  changedShare,
  expectAllInView,
  lookAtWindow,
  peakLight,
  windowSizes,
} from "./lib/look.mjs";
import {
  openControlFromMenu,
  signedInWindowSuite,
  windowKeyEvent,
} from "./lib/signedIn.mjs";

const S3_ROBOT = "TSD-1847";

// The controls whose pixels are compared, by the state that should show.
const CONTROLS = {
  driveUp: '[aria-label="Move up"]',
  driveDown: '[aria-label="Move down"]',
  lowBeam: '[aria-label="LOW BEAM headlight"]',
  lowBeam25: '[aria-label="LOW BEAM power"] [aria-label="25 percent"]',
  lowBeam100: '[aria-label="LOW BEAM power"] [aria-label="100 percent"]',
  light01: '[aria-label="LIGHT 01"]',
  res320: '[aria-label="Video resolution 320×240"]',
  res640: '[aria-label="Video resolution 640×480"]',
  mic: ".rc-audio-row button:nth-of-type(1)",
  speaker: ".rc-audio-row button:nth-of-type(2)",
  standby: ".rc-standby-key",
};

// What must lie inside the window and clear of each other: the header's
// keys, the control section's keys, sliders and labels, and the side
// column's proximity display, its scan key and the crew chat's tabs and
// composer.
const CONTROL_SCREEN_PARTS = [
  ".rc-header button",
  ".rc-control-quorvane button",
  ".rc-control-quorvane input",
  ".rc-control-quorvane label",
  ".rc-network-display",
  ".rc-side button",
  ".rc-side input",
].join(", ");

// A control "shows" a change when this share of its box changed colour; a
// box with nothing to show keeps below the second share (the fonts and the
// grid of the backdrop are the same in every still).
const SHOWN = 0.04;
const STILL = 0.01;

const streamCommands = (hub) =>
  hub.controls.received
    .filter(
      (entry) =>
        entry.event === "wendrell_command" &&
        entry.payload.event === "camera:stream",
    )
    .map((entry) => String(entry.payload.payload));

const click = (selector) =>
  `document.querySelector(${JSON.stringify(selector)}).click(); return true;`;
const unlocked = `return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null;`;

for (const size of windowSizes) {
  const tag = `${size.width}x${size.height}`;
  describe(`the control screen's states in the program window at ${tag}`, () => {
    const suite = signedInWindowSuite({ size, robot: S3_ROBOT });

    it("shows rest, driving and stand-by on each control, all inside the window", async () => {
      const { desktop, hub } = suite;
      const { probe } = desktop.app;
      assert.equal(await openControlFromMenu(probe), S3_ROBOT);
      await probe.waitFor(unlocked, { timeout: 30000 });
      await probe.waitFor(
        `return document.querySelector('[aria-label="Video resolution 640×480"]')?.disabled === false;`,
      );
      assert.deepEqual(await probe.eval(`return [innerWidth, innerHeight];`), [
        size.width,
        size.height,
      ]);
      await expectAllInView(probe, CONTROL_SCREEN_PARTS, "the control screen");
      // The volume reading keeps to one line.
      const reading =
        await probe.eval(`const el = document.querySelector(".rc-speaker-volume-value");
        return [el.textContent, el.getClientRects().length, el.getBoundingClientRect().height];`);
      assert.equal(reading[0], "--");
      assert.ok(
        reading[2] < 20,
        `the volume reading "--" is ${reading[2]} px high`,
      );

      const boxes = await boxesOf(probe, CONTROLS);
      const rest = await lookAtWindow(desktop, `window-control-rest-${tag}`);

      // The S3 board has no audio: its MIC and SPEAKER keys read as
      // unavailable, dimmer than a resolution key that can be pressed.
      const usable = peakLight(rest, boxes.res320);
      for (const name of ["mic", "speaker"]) {
        const light = peakLight(rest, boxes[name]);
        assert.ok(
          light < usable * 0.7,
          `the disabled ${name} key peaks at ${light}, a usable key at ${usable}`,
        );
      }

      // Driving: W held, LOW BEAM on at 25 percent, the larger picture.
      await probe.eval(
        `${windowKeyEvent("keydown", "w", "KeyW")} return true;`,
      );
      await probe.waitFor(
        `return document.querySelector('[aria-label="Move up"]').getAttribute("aria-pressed") === "true";`,
      );
      await probe.eval(click(CONTROLS.lowBeam));
      await probe.waitFor(
        `return document.querySelector(${JSON.stringify(CONTROLS.lowBeam)}).getAttribute("aria-checked") === "true";`,
      );
      await probe.eval(click(CONTROLS.lowBeam25));
      await probe.waitFor(
        `return document.querySelector(${JSON.stringify(CONTROLS.lowBeam25)}).getAttribute("aria-pressed") === "true";`,
      );
      await probe.eval(click(CONTROLS.res640));
      await probe.waitFor(
        `return document.querySelector(${JSON.stringify(CONTROLS.res640)}).getAttribute("aria-pressed") === "true";`,
      );
      const driving = await lookAtWindow(
        desktop,
        `window-control-driving-${tag}`,
      );
      await probe.eval(`${windowKeyEvent("keyup", "w", "KeyW")} return true;`);

      const shown = (a, b, names) =>
        Object.fromEntries(
          names.map((name) => [
            name,
            Number(changedShare(a, b, boxes[name]).toFixed(3)),
          ]),
        );
      // Each of `names` shows the change from still `a` to still `b`.
      const expectShown = (what, a, b, names) => {
        const shares = shown(a, b, names);
        for (const [name, share] of Object.entries(shares))
          assert.ok(
            share > SHOWN,
            `${what} changed ${share} of ${name}: ${JSON.stringify(shares)}`,
          );
      };
      expectShown("driving", rest, driving, [
        "driveUp",
        "lowBeam",
        "lowBeam25",
        "lowBeam100",
        "res320",
        "res640",
      ]);
      // A lit key's glow reaches a few pixels past its box; the keys beside
      // it are looked at inside that margin.
      const inner = (box) => [
        box[0] + 12,
        box[1] + 12,
        box[2] - 24,
        box[3] - 24,
      ];
      const drivingKeeps = Object.fromEntries(
        ["driveDown", "light01", "standby"].map((name) => [
          name,
          Number(changedShare(rest, driving, inner(boxes[name])).toFixed(3)),
        ]),
      );
      for (const [name, share] of Object.entries(drivingKeeps))
        assert.ok(
          share < STILL,
          `driving changed ${share} of ${name}, which it does not touch`,
        );

      // Stand-by: one stream command each way, and the controls look locked.
      await probe.waitFor(
        `return document.querySelector('[aria-label="Move up"]').getAttribute("aria-pressed") === "false";`,
      );
      const before = await lookAtWindow(desktop);
      const from = streamCommands(hub).length;
      await probe.eval(click(CONTROLS.standby));
      await probe.waitFor(
        `return document.querySelector(".rc-standby-key")?.getAttribute("aria-label") === "Resume active systems";`,
      );
      await until(() => streamCommands(hub).length > from, {
        what: "the stream command of stand-by",
      });
      const standby = await lookAtWindow(
        desktop,
        `window-control-standby-${tag}`,
      );
      expectShown("stand-by", before, standby, [
        "standby",
        "driveUp",
        "driveDown",
        "lowBeam",
        "light01",
        "lowBeam100",
      ]);
      await expectAllInView(
        probe,
        CONTROL_SCREEN_PARTS,
        "the control screen in stand-by",
      );

      await probe.eval(click(CONTROLS.standby));
      await probe.waitFor(
        `return document.querySelector(".rc-standby-key")?.getAttribute("aria-label") === "Enter standby mode";`,
      );
      await until(() => streamCommands(hub).length > from + 1, {
        what: "the stream command of resuming",
      });
      await probe.waitFor(unlocked, { timeout: 30000 });
      // Whatever else the screen sends later, the two presses sent one each.
      assert.deepEqual(streamCommands(hub).slice(from), ["0", "1"]);
    });

    it("keeps DEVICE SETUP inside the window with twelve keyboard commands and marks its open tab", async () => {
      const { desktop } = suite;
      const { probe } = desktop.app;
      await probe.waitFor(unlocked, { timeout: 30000 });
      await probe.eval(click(".rc-setup-key"));
      await probe.waitFor(
        `return document.querySelector('[role="dialog"] [role="tab"]') !== null;`,
      );
      const tabs = await boxesOf(probe, {
        widgets: '[role="tab"]:nth-of-type(1)',
        keyboard: '[role="tab"]:nth-of-type(2)',
      });
      const onWidgets = await lookAtWindow(desktop);
      await probe.eval(click('[role="tab"]:nth-of-type(2)'));
      await probe.waitFor(`return document.querySelector('[aria-label="Add keyboard command"]') !== null
        || [...document.querySelectorAll(".rc-quorvane-settings button")].some((b) => b.textContent.includes("Add keyboard command"));`);
      const onKeyboard = await lookAtWindow(desktop);
      for (const name of ["widgets", "keyboard"]) {
        const share = changedShare(onWidgets, onKeyboard, tabs[name]);
        assert.ok(
          share > SHOWN,
          `opening another tab changed ${share} of the ${name} tab`,
        );
      }
      const border =
        await probe.eval(`const f = document.querySelector(".rc-quorvane-settings fieldset");
        const s = getComputedStyle(f); return [s.borderTopStyle, s.borderTopWidth];`);
      assert.ok(
        border[0] === "none" || border[1] === "0px",
        `the field group has a border: ${border}`,
      );

      const addKey = `[...document.querySelectorAll(".rc-quorvane-settings button")].find((b) => b.textContent.includes("Add keyboard command"))`;
      // The robot's setup holds a command or two already: add up to twelve.
      const rows = `document.querySelectorAll('[aria-label="Shortcut key"]').length`;
      for (
        let count = await probe.eval(`return ${rows};`);
        count < 12;
        count += 1
      ) {
        const added = await probe.eval(`const add = ${addKey};
          if (add.matches(":disabled")) return false;
          add.click(); return true;`);
        assert.ok(added, `the add key is disabled with ${count} commands`);
        await probe.waitFor(`return ${rows} === ${count + 1};`);
      }
      // The dialog and its foot keys lie inside the window; the add key is
      // reached by scrolling the dialog's body, not the window.
      await probe.eval(
        `${addKey}.scrollIntoView({ block: "nearest" }); return true;`,
      );
      const state = await lookAtWindow(
        desktop,
        `window-control-setup-12-commands-${tag}`,
      );
      assert.ok(state.width > 0);
      await expectAllInView(
        probe,
        `.rc-quorvane-settings, .rc-quorvane-settings-foot button, .rc-quorvane-settings-head button, .rc-quorvane-settings [role="tab"]`,
        "the setup dialog",
      );
      const add =
        await probe.eval(`const add = ${addKey}; const r = add.getBoundingClientRect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return { inside: r.top >= 0 && r.bottom <= innerHeight, reached: add.contains(top) };`);
      assert.deepEqual(add, { inside: true, reached: true });
      const keys = await probe.eval(
        `return [...document.querySelectorAll(".rc-quorvane-settings-foot button")].map((b) => b.textContent.trim());`,
      );
      assert.deepEqual(keys, ["DISCARD", "SAVE TO TESSIROD", "CLOSE"]);
      await probe.eval(
        click(".rc-quorvane-settings-foot button:first-of-type"),
      );
      await probe.eval(click(".rc-quorvane-settings-close"));
      await probe.waitFor(
        `return document.querySelector(".rc-quorvane-settings") === null;`,
      );
    });
  });
}
