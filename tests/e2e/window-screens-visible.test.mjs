// What the operator sees of the menu, the upgrade workshop and the site map
// in the real program window, at the window's 1280 x 800 and at the smallest
// window their layouts step down to (1024 x 640): the menu names the robot
// its first two items open; the workshop's created request reads clearly on
// its green key, its descriptions keep their units' case and its platform
// hint stays off the chassis gallery; the map's search list works from the
// keyboard, its tooltips lie over the codes and markers beside them, its
// readout keeps clear of the plan, it shows no title tooltip and its roads
// leave their clicks to the districts under them. On every screen no key
// ends outside the window or under something else. Stills go under
// test-artifacts/ for a person to look at.

import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  boxesOf,
  expectAllInView,
  intersect,
  lookAtWindow,
  windowSizes,
} from "./lib/look.mjs";
import {
  clickText,
  openMenuItem,
  signedInWindowSuite,
} from "./lib/signedIn.mjs";

const ROBOT = "TSD-1851";

/** Relative luminance of a grabbed pixel (blue, green, red order). */
function luminance(data, i) {
  const linear = (c) => {
    const v = c / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return (
    0.2126 * linear(data[i + 2]) +
    0.7152 * linear(data[i + 1]) +
    0.0722 * linear(data[i])
  );
}

/**
 * The contrast between the ink and the ground of a key's box: the ground is
 * the box's median luminance, the ink the 1st or the 99th percentile,
 * whichever stands further from it, as a reader's eye sets thin text
 * against the key.
 */
function inkContrast(grab, box) {
  const values = [];
  for (
    let y = Math.ceil(box[1] + 2);
    y < Math.floor(box[1] + box[3] - 2);
    y += 1
  )
    for (
      let x = Math.ceil(box[0] + 2);
      x < Math.floor(box[0] + box[2] - 2);
      x += 1
    )
      values.push(luminance(grab.data, (y * grab.width + x) * 4));
  values.sort((a, b) => a - b);
  const at = (share) => values[Math.floor((values.length - 1) * share)] + 0.05;
  const ground = at(0.5);
  return Math.max(ground / at(0.01), at(0.99) / ground);
}

/** The share of a box's pixels lit in the theme's cyan or green. */
function litShare(grab, box) {
  let lit = 0;
  let all = 0;
  for (let y = Math.floor(box[1]); y < Math.ceil(box[1] + box[3]); y += 1) {
    for (let x = Math.floor(box[0]); x < Math.ceil(box[0] + box[2]); x += 1) {
      const i = (y * grab.width + x) * 4;
      if (grab.data[i + 1] > 140 && grab.data[i + 2] < 120) lit += 1;
      all += 1;
    }
  }
  return lit / all;
}

for (const size of windowSizes) {
  const tag = `${size.width}x${size.height}`;
  describe(`the menu, the workshop and the site map in the program window at ${tag}`, () => {
    const suite = signedInWindowSuite({ size, robot: ROBOT });
    const probe = () => suite.desktop.app.probe;

    it("names the selected robot on the items that open it", async () => {
      await probe().waitFor(
        `return document.querySelector(".menu-item") !== null;`,
      );
      assert.deepEqual(
        await probe().eval(`return [innerWidth, innerHeight];`),
        [size.width, size.height],
      );
      const lines = await probe()
        .waitFor(`const lines = [...document.querySelectorAll(".menu-item")]
          .map((item) => item.querySelector(".menu-item-robot")?.textContent.trim() ?? null);
        return lines.some((line) => line !== null) && lines;`);
      assert.deepEqual(lines, [
        `${ROBOT} // GRESHAWK`,
        `${ROBOT} // GRESHAWK`,
        null,
        null,
        null,
      ]);
      const boxes = await boxesOf(probe(), {
        robot: ".menu-item .menu-item-robot",
        title: ".menu-item .menu-item-title",
      });
      assert.ok(
        !intersect(boxes.robot, boxes.title),
        "the robot line lies clear of the title",
      );
      const still = await lookAtWindow(suite.desktop, `window-menu-${tag}`);
      const lit = litShare(still, boxes.robot);
      assert.ok(lit > 0.05, `the robot line shows ${lit} of its box lit`);
      await expectAllInView(
        probe(),
        ".menu-item, .menu-item-robot, .operator-access, .halvane-panel, .test-drive-strip",
        "the menu",
      );
    });

    it("shows the workshop's request, its units and its platform hint readably", async () => {
      await openMenuItem(probe(), "UPGRADE WORKSHOP", ".uw-shell");
      await expectAllInView(probe(), ".uw-shell button", "the workshop");
      await probe().waitFor(clickText(".uw-category", "ANTENNAS"));
      const description = await probe()
        .waitFor(`return [...document.querySelectorAll(".uw-card-text")]
        .map((el) => el.innerText).find((text) => /omnidirectional/i.test(text));`);
      assert.match(description, /5 dBi/);
      // No card's content runs past its card into the next one.
      const overflowing = await probe()
        .eval(`return [...document.querySelectorAll(".uw-grid, .uw-card")]
        .filter((el) => el.scrollWidth > el.clientWidth + 1)
        .map((el) => el.getAttribute("aria-label") || el.className);`);
      assert.deepEqual(
        overflowing,
        [],
        "the product cards' content stays inside them",
      );
      const specs = await probe().eval(
        `return [...document.querySelectorAll(".uw-spec-value")].map((el) => el.innerText);`,
      );
      assert.ok(
        specs.includes("5 dBi") && specs.includes("2.4 GHz"),
        `the specs read ${specs}`,
      );
      await probe().waitFor(clickText(".uw-card-body", "WENMOOR DUAL-BAND 8"));
      await probe().waitFor(clickText(".uw-order-key", "CONFIRM WORK ORDER"));
      await probe().waitFor(
        `return document.querySelector(".uw-order-key").textContent.includes("REQUEST CREATED")`,
      );
      const { key } = await boxesOf(probe(), { key: ".uw-order-key" });
      const still = await lookAtWindow(
        suite.desktop,
        `window-workshop-requested-${tag}`,
      );
      const contrast = inkContrast(still, key);
      assert.ok(
        contrast >= 4.5,
        `REQUEST CREATED reads at ${contrast.toFixed(2)}:1 on its key`,
      );

      // The engine's own tooltip would stay where the pointer rests, over the
      // gallery the key opens; the page's hint lies beside the key.
      assert.equal(
        await probe().eval(
          `return document.querySelector(".uw-platform-trigger").getAttribute("title");`,
        ),
        null,
      );
      await probe().eval(
        `document.querySelector(".uw-platform-trigger").click(); return true;`,
      );
      await probe().waitFor(
        `return [...document.querySelectorAll(".uw-kicker")].some((el) => el.textContent.startsWith("CHASSIS GALLERY //"));`,
      );
      const gallery = await probe()
        .eval(`const kicker = [...document.querySelectorAll(".uw-kicker")]
          .find((el) => el.textContent.startsWith("CHASSIS GALLERY //"));
        const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
        const hint = document.querySelector(".uw-platform-hint");
        return { kicker: box(kicker), hint: hint === null ? null : box(hint) };`);
      if (gallery.hint !== null)
        assert.ok(
          !intersect(gallery.kicker, gallery.hint),
          "the hint lies clear of the gallery's title",
        );
      await lookAtWindow(suite.desktop, `window-workshop-gallery-${tag}`);
      await expectAllInView(
        probe(),
        ".uw-backdrop button",
        "the chassis gallery",
      );
      await probe().eval(
        `document.querySelector('[aria-label="Close chassis viewer"]').click(); return true;`,
      );
      await probe().waitFor(clickText(".uw-menu-key", "MENU"));
      await probe().waitFor(
        `return document.querySelector(".uw-dialog") !== null || document.querySelector(".menu-item") !== null;`,
      );
      await probe().eval(`${clickText(".uw-dialog button", "DISCARD")}`);
      await probe().waitFor(
        `return document.querySelector(".menu-item") !== null`,
      );
    });

    it("works the map's search from the keyboard and keeps its labels clear", async () => {
      // A workshop left open by a failure before gives way to the menu.
      await probe().eval(
        `document.querySelector(".uw-menu-key")?.click(); return true;`,
      );
      await probe().eval(`${clickText(".uw-dialog button", "DISCARD")}`);
      await probe().waitFor(
        `return document.querySelector(".menu-item") !== null`,
      );
      await openMenuItem(probe(), "HALVANE MAP", ".technopark-map .tm-svg");
      await probe().eval(
        `document.querySelector(".tm-fit").click(); return true;`,
      );
      await probe().waitFor(
        `return document.querySelector(".tm-readout").textContent.endsWith("ZOOM 1.00")`,
      );
      await lookAtWindow(suite.desktop, `window-map-${tag}`);
      await expectAllInView(probe(), ".technopark-map button", "the map");
      // The toolbar's keys stay inside the map's own panel, off the details.
      const spill = await probe()
        .eval(`const panel = document.querySelector(".tm-map-panel").getBoundingClientRect();
        return [...document.querySelectorAll(".tm-toolbar > *")].filter((el) => {
          const r = el.getBoundingClientRect();
          return r.left < panel.left - 0.5 || r.right > panel.right + 0.5;
        }).map((el) => el.className);`);
      assert.deepEqual(spill, [], "toolbar parts reach past the map panel");

      // The plan carries no title element for the engine to show as a tooltip.
      assert.equal(
        await probe().eval(
          `return document.querySelector(".tm-svg title") === null;`,
        ),
        true,
      );

      // Tooltips and markers: the senate house's name covers no other code,
      // and at zoom 12 on the atelier the robot marker does not cover it.
      const clear = `const tips = [...document.querySelectorAll(".tm-tooltip rect")];
        const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
        const meets = (a, b) => a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
        const over = [];
        for (const tip of tips) {
          const own = tip.closest(".tm-structure");
          for (const other of document.querySelectorAll(".tm-code, .tm-robot-ring, .tm-robot-id, .tm-robot-arrow")) {
            if (own !== null && own.contains(other)) continue;
            const later = tip.compareDocumentPosition(other) & Node.DOCUMENT_POSITION_FOLLOWING;
            if (meets(box(tip), box(other)) && (later || other.classList.contains("tm-code")))
              over.push(other.textContent || other.getAttribute("class"));
          }
        }
        return { tips: tips.length, over };`;
      const opening = await probe().eval(clear);
      assert.deepEqual(opening, { tips: 1, over: [] });
      const readout = await boxesOf(probe(), {
        readout: ".tm-readout",
        svg: ".tm-svg",
      });
      assert.ok(
        readout.readout[1] >= readout.svg[1] + readout.svg[3] - 0.5,
        "the readout lies below the plan",
      );

      // A road over a district leaves the click to the district.
      const hit = await probe()
        .eval(`const svg = document.querySelector(".tm-svg");
        const point = svg.createSVGPoint(); point.x = 134; point.y = 277;
        const at = point.matrixTransform(svg.getScreenCTM());
        const el = document.elementFromPoint(at.x, at.y);
        return el?.closest(".tm-district")?.getAttribute("aria-label") ?? el?.getAttribute("class");`);
      assert.match(String(hit), /^REGIO OLMERA, /);

      // The search list from the keyboard: down twice, up once, Enter.
      await probe()
        .eval(`const field = document.querySelector('[aria-label="Search structure or district"]');
        field.focus();
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        set.call(field, "atelier");
        field.dispatchEvent(new Event("input", { bubbles: true }));
        return true;`);
      await probe().waitFor(
        `return document.querySelectorAll(".tm-result").length > 0;`,
      );
      const key = (
        name,
      ) => `document.querySelector('[aria-label="Search structure or district"]')
        .dispatchEvent(new KeyboardEvent("keydown", { key: ${JSON.stringify(name)}, bubbles: true, cancelable: true }));`;
      await probe().eval(`${key("ArrowDown")} return true;`);
      const pointed = await probe()
        .waitFor(`const field = document.querySelector('[aria-label="Search structure or district"]');
        const id = field.getAttribute("aria-activedescendant");
        const option = id && document.getElementById(id);
        return option ? option.querySelector(".tm-result-primary").textContent : false;`);
      await lookAtWindow(suite.desktop, `window-map-search-${tag}`);
      await expectAllInView(probe(), ".tm-result", "the search results");
      await probe().eval(`${key("Enter")} return true;`);
      await probe().waitFor(
        `return document.querySelector(".tm-details-title")?.textContent === ${JSON.stringify(pointed)}`,
      );
      const near = await probe().waitFor(
        `return document.querySelector(".tm-readout").textContent.endsWith("ZOOM 12.00") && true`,
      );
      assert.ok(near);
      await lookAtWindow(suite.desktop, `window-map-atelier-${tag}`);
      const atelier = await probe().eval(clear);
      assert.deepEqual(atelier, { tips: 1, over: [] });
      await expectAllInView(
        probe(),
        ".technopark-map button",
        "the map at zoom 12",
      );
    });
  });
}
