// The upgrade workshop and the site map in the real program window
// (WebKitGTK under Xvfb): the unavailable profile of a robot without one, a
// work order for the demo robot, and the map's plan, search, route and the
// key that opens the robot's control screen. A screenshot of each screen at
// 1280 x 800 is kept under test-artifacts/.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { artifactsDir } from "./lib/artifacts.mjs";
import { boxesOf, changedShare, lookAtWindow } from "./lib/look.mjs";
import {
  clickText,
  openMenuItem,
  selectRobot,
  signedInWindowSuite,
} from "./lib/signedIn.mjs";

describe("upgrade workshop and site map in the program window", () => {
  const suite = signedInWindowSuite();
  const probe = () => suite.desktop.app.probe;

  async function screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    await probe().eval(`await document.fonts.ready;
      await Promise.all([...document.images].map((img) => img.decode().catch(() => null)));
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return true;`);
    await probe().snapshot(path.join(artifactsDir, name));
  }

  it("shows the unavailable profile of a robot without one", async () => {
    await selectRobot(probe(), "TSD-9651");
    await openMenuItem(probe(), "UPGRADE WORKSHOP", ".uw-unavailable");
    const heading = await probe().eval(
      `return document.querySelector(".uw-unavailable h1").textContent`,
    );
    assert.match(heading, /^TSD-9651 \/\/ /);
    await screenshot("window-workshop-unavailable.png");
    await probe().waitFor(
      clickText(".uw-unavailable button", "RETURN TO MAIN MENU"),
    );
    await probe().waitFor(
      `return document.querySelector(".menu-item") !== null`,
    );
  });

  it("builds a work order for TSD-1851", async () => {
    await selectRobot(probe(), "TSD-1851");
    await openMenuItem(probe(), "UPGRADE WORKSHOP", ".uw-shell");
    await probe().waitFor(clickText(".uw-category", "MOTORS"));
    await probe().waitFor(clickText(".uw-card-body", "DORRAN S330"));
    await probe().waitFor(clickText(".uw-category", "SPEAKERS"));
    await probe().waitFor(clickText(".uw-card-body", "TAMBRIN H108"));
    const total = await probe().waitFor(
      `return document.querySelector(".uw-order-total dd")?.textContent === "€353.00" && document.querySelector(".uw-order-sums").innerText;`,
    );
    assert.match(total, /03H 45M/);
    assert.match(total, /12 MONTHS/);
    await screenshot("window-workshop.png");
    await probe().waitFor(clickText(".uw-order-key", "CONFIRM WORK ORDER"));
    await probe().waitFor(
      `return document.querySelector(".uw-order-key").textContent.includes("REQUEST CREATED")`,
    );
    await probe().waitFor(clickText(".uw-menu-key", "MENU"));
    await probe().waitFor(
      `return document.querySelector(".menu-item") !== null`,
    );
  });

  // A script's start that presses, moves and releases the pointer over the
  // plan, on empty ground north-east of the senate house, and turns the wheel.
  const press = `const svg = document.querySelector(".tm-svg");
      const box = svg.getBoundingClientRect();
      const x = box.left + box.width * 0.7;
      const y = box.top + box.height * 0.3;
      const pointer = (type, dx, dy) => svg.dispatchEvent(new PointerEvent(type, {
        bubbles: true, cancelable: true, pointerId: 1, isPrimary: true, button: 0,
        buttons: type === "pointerup" ? 0 : 1, clientX: x + dx, clientY: y + dy }));
      const wheel = (deltaY) => svg.dispatchEvent(new WheelEvent("wheel", {
        bubbles: true, cancelable: true, deltaY, clientX: x, clientY: y }));
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));`;

  // The plan moves as a picture of itself while the hand pans or zooms it.
  // The picture must look like the plan, and the plan at rest after a
  // gesture must look as it did before: the stage's pixels are compared.
  it("looks the same while a drag holds it and after a drag and a wheel turn", async () => {
    await openMenuItem(probe(), "HALVANE MAP", ".technopark-map .tm-svg");
    // Keys set the view without a gesture: zoom 2.5 on the park's centre.
    await probe().eval(`const svg = document.querySelector(".tm-svg");
      svg.dispatchEvent(new KeyboardEvent("keydown", { key: "Home", bubbles: true }));
      for (let i = 0; i < 6; i += 1)
        svg.dispatchEvent(new KeyboardEvent("keydown", { key: "+", bubbles: true }));
      return true;`);
    await probe().waitFor(
      `return document.querySelector(".tm-readout").textContent === "CENTER 100E / 200N // ZOOM 2.50"`,
    );
    const { plan } = await boxesOf(probe(), { plan: ".tm-svg" });
    const atRest = await lookAtWindow(suite.desktop, "window-map-rest");

    // Pressed on empty ground (north-east of the senate house), dragged away
    // and back, and held: the picture stands in for the plan at its view.
    await probe().eval(`${press}
      pointer("pointerdown", 0, 0);
      pointer("pointermove", 40, 30);
      await frame();
      await frame();
      pointer("pointermove", 0, 0);
      await frame();
      await frame();
      return true;`);
    const moving = await probe().waitFor(
      `return document.querySelector(".tm-plan-frame").hasAttribute("data-shown") &&
        document.querySelector(".tm-readout").textContent;`,
    );
    assert.equal(moving, "CENTER 100E / 200N // ZOOM 2.50");
    const held = await lookAtWindow(suite.desktop, "window-map-held");
    // Lines, dashes and letters are drawn by another painter: edges may
    // differ by a pixel, the plan may not.
    const heldShare = changedShare(atRest, held, plan, 60);
    assert.ok(
      heldShare < 0.03,
      `the picture differs from the plan in ${heldShare}`,
    );

    // Released; then a wheel notch in and one out: the plan at rest again.
    await probe().eval(`${press}
      pointer("pointerup", 0, 0);
      for (const deltaY of [-100, 100]) {
        wheel(deltaY);
        await frame();
        await frame();
      }
      return true;`);
    await probe().waitFor(
      `return !document.querySelector(".tm-plan-frame").hasAttribute("data-shown") &&
        document.querySelector(".tm-readout").textContent === "CENTER 100E / 200N // ZOOM 2.50";`,
    );
    const after = await lookAtWindow(suite.desktop, "window-map-after");
    const afterShare = changedShare(atRest, after, plan);
    assert.ok(afterShare < 0.001, `the plan at rest changed in ${afterShare}`);

    await probe().waitFor(clickText(".tm-key", "EXIT MAP"));
    await probe().waitFor(
      `return document.querySelector(".menu-item") !== null`,
    );
  });

  // A pan or zoom that nears the edge or the stretch limit of the picture
  // shown has the next picture painted behind it, a slice per frame, ahead
  // of the view the hand reached. Once the hand holds still a picture of the
  // held view stands unmoved and unscaled over the plan's box; it must look
  // like the plan drawn at rest at that view after the release. The second
  // and third cases also end a wheel turn made with the button held but the
  // pointer still.
  it("paints the next picture behind the shown one as the plan shows it at rest", async () => {
    await openMenuItem(probe(), "HALVANE MAP", ".technopark-map .tm-svg");
    await probe().eval(`const svg = document.querySelector(".tm-svg");
      svg.dispatchEvent(new KeyboardEvent("keydown", { key: "Home", bubbles: true }));
      for (let i = 0; i < 6; i += 1)
        svg.dispatchEvent(new KeyboardEvent("keydown", { key: "+", bubbles: true }));
      return true;`);
    await probe().waitFor(
      `return document.querySelector(".tm-readout").textContent === "CENTER 100E / 200N // ZOOM 2.50"`,
    );
    const { plan } = await boxesOf(probe(), { plan: ".tm-svg" });
    const cases = [
      {
        name: "dragged a third of the stage south-east",
        input: `pointer("pointermove", box.width * 0.3, box.height * 0.3);`,
        zoom: "2.50",
      },
      {
        name: "five wheel notches in with the button held",
        input: `for (let i = 0; i < 5; i += 1) wheel(-100);`,
        zoom: "5.72",
      },
      // Beyond what the shown picture covers: a picture further out than
      // the view is painted at once, then the held view's own.
      {
        name: "five wheel notches out with the button held",
        input: `for (let i = 0; i < 5; i += 1) wheel(100);`,
        zoom: "2.50",
      },
      // From zoom 2.50 on the park's centre out about it, to where the plan
      // shows labels as at 2.50: the picture of the held view itself is
      // painted from the plan as it lies at 2.50, moved and scaled, with
      // markers and labels at their own sizes.
      {
        name: "five wheel notches out about the centre with the button held",
        input: `svg.dispatchEvent(new KeyboardEvent("keydown", { key: "Home", bubbles: true }));
        for (let i = 0; i < 6; i += 1)
          svg.dispatchEvent(new KeyboardEvent("keydown", { key: "+", bubbles: true }));
        for (let i = 0; i < 5; i += 1) {
          svg.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true,
            deltaY: 100, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));
        }`,
        zoom: "1.09",
        // Markers drawn scaled with the plan change about 2 % of it.
        limit: 0.015,
      },
    ];
    for (const { name, input, zoom, limit = 0.03 } of cases) {
      await probe().eval(`${press}
        pointer("pointerdown", 0, 0);
        ${input}
        return true;`);
      // The new picture stands where it was painted: no shift, no scale.
      const readout = await probe().waitFor(
        `const front = document.querySelector(".tm-plan-picture[data-front]");
        return document.querySelector(".tm-plan-frame").hasAttribute("data-shown") &&
          front !== null && new DOMMatrix(front.style.transform).isIdentity &&
          document.querySelector(".tm-readout").textContent;`,
        { timeout: 20000 },
      );
      assert.match(readout, new RegExp(`ZOOM ${zoom}$`), name);
      const held = await lookAtWindow(suite.desktop, "window-map-next-held");
      await probe().eval(`${press}
        pointer("pointerup", 0, 0);
        return true;`);
      await probe().waitFor(
        `return !document.querySelector(".tm-plan-frame").hasAttribute("data-shown")`,
      );
      const rest = await lookAtWindow(suite.desktop, "window-map-next-rest");
      const share = changedShare(held, rest, plan, 60);
      assert.ok(
        share < limit,
        `${name}: the picture differs from the plan in ${share}`,
      );
    }
    await probe().waitFor(clickText(".tm-key", "EXIT MAP"));
    await probe().waitFor(
      `return document.querySelector(".menu-item") !== null`,
    );
  });

  it("shows the plan, previews a route and opens the robot's control screen", async () => {
    await openMenuItem(probe(), "HALVANE MAP", ".technopark-map .tm-svg");
    await screenshot("window-map.png");

    // Two wheel notches in, then a drag towards the south-east: the plan
    // shows what lies north-west. The window's engine sends the same events
    // as a user's wheel and mouse.
    const readout = () =>
      probe().eval(`return document.querySelector(".tm-readout").textContent`);
    await probe().eval(
      `document.querySelector(".tm-fit").click(); return true;`,
    );
    await probe().waitFor(
      `return document.querySelector(".tm-readout").textContent.endsWith("ZOOM 1.00")`,
    );
    await probe().eval(`const svg = document.querySelector(".tm-svg");
      const box = svg.getBoundingClientRect();
      for (let i = 0; i < 2; i += 1) {
        svg.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: -100,
          clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));
      }
      return true;`);
    await probe().waitFor(
      `return document.querySelector(".tm-readout").textContent.endsWith("ZOOM 1.39")`,
    );
    await probe().eval(`const svg = document.querySelector(".tm-svg");
      const box = svg.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const pointer = (type, dx) => svg.dispatchEvent(new PointerEvent(type, {
        bubbles: true, cancelable: true, pointerId: 1, isPrimary: true, button: 0,
        buttons: type === "pointerup" ? 0 : 1, clientX: x + dx, clientY: y + dx }));
      pointer("pointerdown", 0);
      for (let dx = 10; dx <= 60; dx += 10) pointer("pointermove", dx);
      pointer("pointerup", 60);
      return true;`);
    await probe().waitFor(
      `return !document.querySelector(".tm-readout").textContent.startsWith("CENTER 100E / 200N")`,
    );
    const [, x, y] = /CENTER (\d+)E \/ (\d+)N/.exec(await readout());
    assert.ok(
      Number(x) < 100 && Number(y) < 200,
      `the centre moved north-west: ${x}, ${y}`,
    );

    await probe()
      .eval(`const field = document.querySelector('[aria-label="Search structure or district"]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      set.call(field, "gate");
      field.dispatchEvent(new Event("input", { bubbles: true }));
      return true;`);
    // The results hang below the toolbar, over the plan, and take the
    // pointer there: nothing clips or covers them.
    const result = await probe()
      .waitFor(`const result = [...document.querySelectorAll(".tm-result")]
        .find((element) => element.textContent.includes("GATE CONTROL"));
      if (!result) return false;
      const box = result.getBoundingClientRect();
      const middle = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
      return {
        hit: result.contains(document.elementFromPoint(middle.x, middle.y)),
        belowToolbar: middle.y > document.querySelector(".tm-toolbar").getBoundingClientRect().bottom,
      };`);
    assert.deepEqual(result, { hit: true, belowToolbar: true });
    await probe().waitFor(clickText(".tm-result", "GATE CONTROL"));
    await probe().waitFor(
      `return document.querySelector(".tm-details-title")?.textContent === "GATE CONTROL"`,
    );
    await probe().waitFor(
      clickText(".tm-details-keys button", "PREVIEW ROUTE"),
    );
    const route = await probe().waitFor(
      `return document.querySelector(".tm-route-status")?.textContent`,
    );
    assert.match(route, /TSD-1851 \/\/ APPROX\. 370 M/);
    await probe().waitFor(clickText(".tm-index-item", "VESTRIN"));
    await probe().waitFor(clickText(".tm-structure-item", "TESSIROD ATELIER"));
    await probe().waitFor(
      clickText(".tm-details-keys button", "PREVIEW ROUTE"),
    );
    await screenshot("window-map-route.png");

    await probe().waitFor(
      clickText(".tm-details-keys button", "OPEN TSD-1851 CONTROL"),
    );
    const shown = await probe().waitFor(
      `return document.querySelector(".active-tessirod-id")?.textContent`,
      {
        timeout: 20000,
      },
    );
    assert.equal(shown, "TSD-1851");
  });
});
