// The demo robot's nearby devices from the keyboard in Chromium, against the
// stand-ins on the local profile's ports: the operator scans, opens a
// device's cloud menu, runs an action and an entry, pays with the QR code
// shown, answers a device's chat request, and waits out a silent device.
// Screenshots at 1280 x 800 go under test-artifacts/.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { until } from "../../testing/lib/until.mjs";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { controlSuite, openControlPage } from "./lib/controlPage.mjs";

const robotId = "TSD-9651";

/** A Socket.IO event frame carrying a device's menu (in any namespace). */
const menuFrame = /^42(\/[^,]*,)?\d*\["calvorn:menu"/;

/** The proximity events the hub received after the first `from`, as [event, payload]. */
const proximityEvents = (hub, from = 0) =>
  hub.controls.received
    .slice(from)
    .filter((entry) => entry.event.startsWith("calvorn:") || entry.event === "control_command")
    .map((entry) => [entry.event, entry.payload]);

describe("the proximity terminal in Chromium", () => {
  const suite = controlSuite();

  /**
   * The control screen with the scan done and the roster shown. The page's
   * `menusReceived` counts the device menus its hub socket has received.
   */
  async function openRoster(t) {
    suite.hub.controls.calvorn.reset();
    t.after(() => suite.hub.controls.calvorn.reset());
    const received = { menus: 0 };
    const page = await openControlPage(t, {
      ...suite,
      robotId,
      watch: (opening) =>
        opening.on("websocket", (socket) =>
          socket.on("framereceived", ({ payload }) => {
            if (typeof payload === "string" && menuFrame.test(payload)) received.menus += 1;
          }),
        ),
    });
    page.menusReceived = () => received.menus;
    await page.getByRole("group", { name: "Calvorn standby" }).waitFor();
    await page.getByRole("button", { name: "Scan nearby Bluetooth devices" }).click();
    await page.getByRole("listbox", { name: "Detected Calvorn devices" }).waitFor();
    return page;
  }

  const terminal = (page) => page.locator(".rc-calvorn-terminal");
  /** Waits until the terminal's head reads `head` (a text, or a pattern it matches) and its body holds `text`. */
  async function shows(page, head, text = "") {
    try {
      await page.waitForFunction(
        ([h, pattern, t]) => {
          const element = document.querySelector(".rc-calvorn-terminal");
          const shown = element?.querySelector(".rc-calvorn-head")?.textContent ?? "";
          const headMatches = pattern ? new RegExp(pattern).test(shown) : shown === h;
          return headMatches && (element?.textContent ?? "").includes(t);
        },
        [head, head instanceof RegExp ? head.source : null, text],
        { timeout: 12_000 },
      );
    } catch (error) {
      const now = await terminal(page)
        .textContent({ timeout: 1000 })
        .catch(() => "(none)");
      throw new Error(`the terminal shows ${JSON.stringify(now)}, not ${head} with ${text}`, {
        cause: error,
      });
    }
  }
  const press = async (page, ...keys) => {
    for (const key of keys) await page.keyboard.press(key);
  };
  /**
   * Moves the menu's cursor down until it rests on the item `label`, as an
   * operator would, looking at the cursor after each move: a menu that
   * arrives meanwhile puts it back on the first item.
   */
  async function cursorTo(page, label) {
    const cursorLabel = () =>
      page
        .locator(".rc-calvorn-row.is-cursor .rc-calvorn-item-label")
        .textContent({ timeout: 1000 })
        .catch(() => null);
    const deadline = Date.now() + 12_000;
    for (;;) {
      const now = await cursorLabel();
      if (now?.trim() === label) return;
      if (Date.now() > deadline) throw new Error(`the cursor stays on ${now}, not ${label}`);
      await press(page, "ArrowDown");
      const moved = Date.now() + 2000;
      while ((await cursorLabel()) === now && Date.now() < moved) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    }
  }

  test("scan, open a device, run an action and an entry, pay with the QR code", async (t) => {
    const page = await openRoster(t);
    assert.equal(await page.getByRole("option").count(), 5);
    assert.equal(await page.getByLabel("Signal strength 4 of 4").count(), 1);
    await saveScreenshot(page, "proximity-roster-1280x800");

    const from = suite.hub.controls.received.length;
    await press(page, "Enter");
    await shows(page, "NORTH GATE", "OPEN GATE");
    const menus = page.menusReceived();
    await press(page, "Enter");
    await shows(page, "NORTH GATE // OPEN GATE // RESULT", "GATE // OPENING");
    // After a successful action the page asks for the device's menu again,
    // and a menu that arrives puts the cursor back on the first item: the
    // cursor is moved once the page has received that menu (the hub having
    // answered is not enough: under load the answer reaches the page
    // later), and Enter is pressed once the cursor is seen on the item.
    await until(() => page.menusReceived() > menus, {
      what: "the menu asked for again after the action reaching the page",
    });
    await press(page, "Enter");
    await shows(page, "NORTH GATE", "ACCESS CODE");
    await cursorTo(page, "ACCESS CODE");
    await press(page, "Enter");
    await shows(page, "NORTH GATE // ACCESS CODE // INPUT", "ENTER ACCESS CODE");
    await page.keyboard.type("47112");
    assert.equal(await terminal(page).locator(".rc-calvorn-draft").textContent(), "4711");
    await press(page, "Enter");
    await shows(page, "NORTH GATE // ACCESS CODE // RESULT", "ACCESS // GRANTED");
    assert.deepEqual(
      proximityEvents(suite.hub, from).filter(([event]) => event === "calvorn:exec"),
      [
        ["calvorn:exec", { target_id: "CLV-71A3", item_id: "gate.open" }],
        ["calvorn:exec", { target_id: "CLV-71A3", item_id: "gate.code", value: 4711 }],
      ],
    );
    assert.equal(suite.hub.controls.calvorn.device("CLV-71A3").opened, true);

    await press(page, "ArrowLeft", "ArrowLeft", "ArrowDown", "Enter");
    await shows(page, "VENDING UNIT", "COFFEE");
    await press(page, "Enter");
    await shows(page, "VENDING UNIT // COFFEE // PAYMENT", "€ 2.50");
    const qr = page.getByRole("img", { name: "Calvorn payment QR code" });
    await qr.waitFor();
    assert.equal(await qr.locator("path").count(), 1);
    assert.match(await terminal(page).textContent(), /EXPIRES \/\/ \d\d:\d\d/);
    await saveScreenshot(page, "proximity-payment-1280x800");
    await press(page, "Enter");
    // The menu pushed after the payment may rename the item while its result is shown.
    await shows(
      page,
      /^VENDING UNIT \/\/ COFFEE( \/\/ PAID)? \/\/ RESULT$/,
      "[OK] PAYMENT CONFIRMED",
    );
    await press(page, "Enter");
    await shows(page, "VENDING UNIT", "COFFEE // PAID");
  });

  test("answers a device's chat request and returns to the roster", async (t) => {
    const page = await openRoster(t);
    const id = suite.hub.controls.calvorn.incomingRequest("CLV-C4D1");
    await shows(page, "CALVORN NETWORK // REQUEST", "FROM // CLV-C4D1");
    const from = suite.hub.controls.received.length;
    await press(page, "ArrowUp", "Enter");
    await shows(page, "CALVORN NETWORK", "NORTH GATE");
    assert.deepEqual(proximityEvents(suite.hub, from), [
      ["calvorn:request.respond", { request_id: id, accepted: true }],
    ]);
  });

  test("a drive key held before the terminal opened still stops the robot when released there", async (t) => {
    suite.hub.controls.calvorn.reset();
    const page = await openControlPage(t, { ...suite, robotId });
    await page.keyboard.down("w");
    await until(() => suite.hub.controls.robot(robotId).drive.forward > 0, {
      what: "the robot driving",
    });
    await page.getByRole("button", { name: "Scan nearby Bluetooth devices" }).click();
    await page.getByRole("listbox", { name: "Detected Calvorn devices" }).waitFor();
    await page.keyboard.up("w");
    await until(() => suite.hub.controls.robot(robotId).drive.forward === 0, {
      what: "the drive off",
    });
  });

  test("a silent device's menu request times out after 10 s", async (t) => {
    const page = await openRoster(t);
    await press(page, "ArrowDown", "ArrowDown", "ArrowDown", "Enter");
    await shows(page, "CLV-0B77 // CLOUD", "REQUEST // CLOUD MENU");
    await until(
      () =>
        proximityEvents(suite.hub).some(
          ([e, p]) => e === "calvorn:menu.get" && p.target_id === "CLV-0B77",
        ),
      { what: "the menu request at the hub" },
    );
    // No menu and no item: the head names the device and an empty item.
    await shows(page, "RELAY NODE //  // RESULT", "[ERR] LINK TIMEOUT");
  });
});
