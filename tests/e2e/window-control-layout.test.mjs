// The control screen's layout in the real window at its 1280 x 800: the
// four control panels fit the control section, and nothing of them reaches
// past the bottom of the window.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { openControlFromMenu, signedInWindowSuite } from "./lib/signedIn.mjs";

describe("the control screen's layout in the real window", () => {
  const suite = signedInWindowSuite();

  test("every control panel fits the section and the window at 1280 x 800", async () => {
    const { probe } = suite.desktop.app;
    assert.equal(await openControlFromMenu(probe), "TSD-9651");
    await probe.waitFor(`return document.querySelector(".rc-optics-section") !== null;`);
    const layout = await probe.eval(`
      const section = document.querySelector(".rc-control-quorvane").getBoundingClientRect();
      const panels = [".rc-drive-section", ".rc-lighting-section", ".rc-servo-section", ".rc-optics-section"]
        .map((name) => [name, document.querySelector(name).getBoundingClientRect().bottom]);
      const beyond = [...document.querySelectorAll(".rc-control-quorvane *")]
        .filter((el) => {
          const box = el.getBoundingClientRect();
          return box.height > 0 && (box.bottom > innerHeight + 0.5 || box.bottom > section.bottom + 0.5);
        })
        .map((el) => String(el.className.baseVal ?? el.className));
      return { width: innerWidth, height: innerHeight, section: section.bottom, panels, beyond };`);
    assert.deepEqual([layout.width, layout.height], [1280, 800]);
    assert.ok(layout.section <= 800, `the control section ends at ${layout.section}`);
    for (const [name, bottom] of layout.panels) {
      assert.ok(bottom <= layout.section + 0.5, `${name} ends at ${bottom}, past the section's ${layout.section}`);
    }
    assert.deepEqual(layout.beyond, [], "nothing of the panels reaches past the section or the window");
  });
});
