// What the operator sees of the speaker-sounds dialog in the real program
// window, at the window's 1280 x 800 and at the smallest window the control
// screen lays out (1024 x 640), with the P4 robot's speaker connected: the
// dialog is a panel of its own width that lies inside the window, its keys
// inside it and clear of each other; its close key stands lit in the head's
// top-right corner, clear of the title and the lines under it; the desktop
// push-to-talk key, which cannot be used yet, looks dimmer than a sound key
// that can. Stills go under test-artifacts/ for a person to look at.

import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  boxesOf,
  expectAllInView,
  intersect,
  lookAtWindow,
  peakLight,
  windowSizes,
} from "./lib/look.mjs";
import { openControlFromMenu, signedInWindowSuite } from "./lib/signedIn.mjs";

const P4_ROBOT = "TSD-9651";

const DIALOG = {
  dialog: ".rc-sound-modal",
  close: '[aria-label="Close speaker sounds"]',
  kicker: ".rc-sound-modal-header small",
  title: ".rc-sound-modal-header h2",
  line: ".rc-sound-modal-header p",
  sound: ".rc-sound-file-list button:not(:disabled)",
  talk: '[aria-label="Desktop push-to-talk coming later"]',
};

for (const size of windowSizes) {
  const tag = `${size.width}x${size.height}`;
  describe(`the speaker-sounds dialog in the program window at ${tag}`, () => {
    const suite = signedInWindowSuite({ size, robot: P4_ROBOT, media: true });

    it("fits the window, with its close key in the corner and push-to-talk dimmed", async () => {
      const { desktop } = suite;
      const { probe } = desktop.app;
      assert.equal(await openControlFromMenu(probe), P4_ROBOT);
      await probe.waitFor(
        `const key = document.querySelector('[aria-label="Open robot speaker sounds"]');
         return key !== null && !key.disabled;`,
        { timeout: 30000 },
      );
      await probe.eval(
        `document.querySelector('[aria-label="Open robot speaker sounds"]').click(); return true;`,
      );
      // The sound keys can be pressed once the robot's speaker is connected.
      await probe.waitFor(
        `return document.querySelector(${JSON.stringify(DIALOG.sound)}) !== null;`,
        { timeout: 30000 },
      );
      assert.deepEqual(await probe.eval(`return [innerWidth, innerHeight];`), [
        size.width,
        size.height,
      ]);
      await expectAllInView(
        probe,
        ".rc-sound-modal, .rc-sound-modal button, .rc-sound-modal h2, .rc-sound-modal h3",
        "the speaker-sounds dialog",
      );

      const boxes = await boxesOf(probe, DIALOG);
      const { dialog, close } = boxes;
      // A panel in the middle of the window, not a strip across it.
      assert.ok(
        dialog[2] <= size.width * 0.7,
        `the dialog is ${dialog[2]} px wide in a window of ${size.width}`,
      );
      // The close key sits in the dialog's top-right corner, beside the
      // head's lines and over none of them.
      assert.ok(
        close[0] > dialog[0] + dialog[2] * 0.75 &&
          close[0] + close[2] <= dialog[0] + dialog[2] &&
          close[1] >= dialog[1] &&
          close[1] + close[3] <= boxes.line[1] + boxes.line[3],
        `the close key ${JSON.stringify(close)} lies outside the head's corner of ${JSON.stringify(dialog)}`,
      );
      for (const name of ["kicker", "title", "line"])
        assert.ok(
          !intersect(close, boxes[name]),
          `the close key lies over the head's ${name}`,
        );

      const still = await lookAtWindow(desktop, `window-speaker-sounds-${tag}`);
      // The close key's cross is drawn lit on the dark dialog, as bright as
      // a sound key's label; the push-to-talk key that cannot act is dimmer.
      // The keys' ink is their brightest few pixels.
      const ink = (box) => peakLight(still, box, 0.03);
      const usable = ink(boxes.sound);
      const closeLight = ink(close);
      assert.ok(
        closeLight > usable * 0.7,
        `the close key peaks at ${closeLight}, a sound key at ${usable}`,
      );
      const talk = ink(boxes.talk);
      assert.ok(
        talk < usable * 0.7,
        `the disabled push-to-talk key peaks at ${talk}, a sound key at ${usable}`,
      );
      assert.equal(
        await probe.eval(
          `return document.querySelector(${JSON.stringify(DIALOG.talk)}).disabled;`,
        ),
        true,
      );

      await probe.eval(
        `document.querySelector(${JSON.stringify(DIALOG.close)}).click(); return true;`,
      );
      await probe.waitFor(
        `return document.querySelector(".rc-sound-modal") === null;`,
      );
    });
  });
}
