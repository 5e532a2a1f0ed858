// The proximity terminal under the hub's largest answers, in Chromium against
// the stand-in hub: while the page's thread is busy, lease renewals go unread
// and control can drop, so no answer may hold it for long. A probe in the
// page measures the longest gap between two turns of its event loop (the
// longest task) while each answer is taken in and shown. The largest valid
// answers are measured against small ones in the same run, so that a loaded
// machine raises both; answers far past every limit (thousands of devices,
// a hundred thousand items, megabytes of text) must not stall the page
// either, and control stays granted throughout.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { menuItems } from "./lib/calvornItems.mjs";
import { controlSuite, openControlPage } from "./lib/controlPage.mjs";

const robotId = "TSD-9651";
const gate = "CLV-71A3";

/** No task of the largest valid answer may be longer than the small one's by more than this. */
const VALID_BUDGET_MS = 50;
/** No task of an answer far past the limits may be longer than this. */
const OVERSIZE_BUDGET_MS = 100;
/** Runs of each measurement; the shortest counts. */
const RUNS = 3;

const text = (n, c = "x") => c.repeat(n);
const roster = (tag, n, name = (i) => `${tag} ${i}`) =>
  Array.from({ length: n }, (_, i) => ({
    id: `${tag}-${String(i).padStart(5, "0")}`,
    name: name(i),
    rssi: -50 - (i % 50),
  }));

/** The longest task, in milliseconds of the thread's own time, on a page's main thread in `events`. */
function longestRendererTask(events) {
  const main = new Set(
    events
      .filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain")
      .map((e) => `${e.pid}:${e.tid}`),
  );
  let longest = 0;
  for (const e of events) {
    if (e.ph !== "X" || !main.has(`${e.pid}:${e.tid}`)) continue;
    if (e.name !== "ThreadControllerImpl::RunTask" && e.name !== "RunTask") continue;
    longest = Math.max(longest, (e.tdur ?? e.dur ?? 0) / 1000);
  }
  return longest;
}

describe("the proximity terminal under the hub's largest answers", () => {
  const suite = controlSuite();
  const calvorn = () => suite.hub.controls.calvorn;

  /** The control screen with the terminal open on the demo roster. */
  async function openTerminal(t, allow = []) {
    calvorn().reset();
    t.after(() => calvorn().reset());
    const page = await openControlPage(t, { ...suite, robotId, allow });
    await page.getByRole("button", { name: "Scan nearby Bluetooth devices" }).click();
    await page.getByRole("listbox", { name: "Detected Calvorn devices" }).waitFor();
    return page;
  }

  /**
   * The page's longest task while `act` runs and until the terminal's text
   * holds what `act` returns (and a frame after, so that the painting counts
   * too), from Chromium's trace of the page's main thread. A task counts by
   * the time the thread itself ran it: on a loaded machine the wall-clock
   * length of a task grows with every other process, its own share does not.
   * Each answer is measured `RUNS` times and the shortest kept.
   */
  async function longestTask(page, act) {
    let shortest = Infinity;
    for (let run = 0; run < RUNS; run += 1) {
      await suite.chromium.browser.startTracing(page, {
        categories: ["toplevel"],
      });
      const shown = await act();
      await page.waitForFunction(
        (t) => (document.querySelector(".rc-calvorn-terminal")?.textContent ?? "").includes(t),
        shown,
        { timeout: 30_000 },
      );
      await page.evaluate(
        () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100))),
      );
      const trace = JSON.parse((await suite.chromium.browser.stopTracing()).toString("utf8"));
      shortest = Math.min(shortest, longestRendererTask(trace.traceEvents ?? trace));
    }
    return shortest;
  }

  const press = async (page, ...names) => {
    for (const name of names) await page.keyboard.press(name);
  };
  let mark = 0;
  /** A tag never used before in this run, so that each answer shows something new. */
  const fresh = () => `T${(mark += 1)}`;

  /** Opens the menu of the device `id` named `name`, alone on the roster. */
  async function openMenuOf(page, id, name, firstItem) {
    await press(page, "ArrowLeft");
    calvorn().sendRoster([{ id, name, rssi: -52 }]);
    await page.getByText(name, { exact: true }).waitFor();
    await press(page, "Enter");
    await page.getByText(firstItem, { exact: true }).waitFor();
  }
  /** Pushes the gate's menu with `list`, then a menu of one fresh item, whose label it returns. */
  const pushThenMark = (list) => {
    const tag = fresh();
    if (list !== null) calvorn().pushMenu(gate, { change: () => list });
    calvorn().pushMenu(gate, { change: () => menuItems(tag, 1) });
    return `${tag} 0`;
  };
  const sendThenMark = (entries) => {
    const tag = fresh();
    if (entries !== null) calvorn().sendRoster(entries);
    calvorn().sendRoster(roster(tag, 1));
    return `${tag} 0`;
  };

  test("the largest valid answers cost no task more than 50 ms beyond small ones", async (t) => {
    const page = await openTerminal(t);
    const results = [];
    const compare = async (what, small, large) => {
      results.push({
        what,
        small: await longestTask(page, small),
        large: await longestTask(page, large),
      });
    };

    // A roster of the most devices kept, with the longest ids and names.
    await compare(
      "roster",
      () => {
        const tag = fresh();
        calvorn().sendRoster(roster(tag, 5));
        return `${tag} 4`;
      },
      () => {
        const tag = fresh();
        calvorn().sendRoster(
          roster(tag, 256, (i) => `${tag} ${i} ${text(240, "N")}`.slice(0, 248)).map((d) => ({
            ...d,
            id: d.id.padEnd(64, "I"),
          })),
        );
        return `${tag} 0 NNN`;
      },
    );

    // A menu of the most items kept, with the longest labels, and moving
    // the cursor through it, wrapping from the first row to the last.
    await openMenuOf(page, gate, "NORTH GATE", "OPEN GATE");
    await compare(
      "menu",
      () => {
        const tag = fresh();
        calvorn().pushMenu(gate, { change: () => menuItems(tag, 6) });
        return `${tag} 5`;
      },
      () => {
        const tag = fresh();
        calvorn().pushMenu(gate, {
          change: () => menuItems(tag, 512, (i) => `${tag} ${i} ${text(120, "L")}`.slice(0, 128)),
        });
        return `${tag} 0 LLL`;
      },
    );
    const moves = (count) => async () => {
      const tag = fresh();
      calvorn().pushMenu(gate, { change: () => menuItems(tag, count) });
      await page.getByText(`${tag} 0`, { exact: true }).waitFor();
      await press(page, "ArrowUp", "ArrowUp", "ArrowUp");
      return `${tag} ${count - 3}`;
    };
    await compare("cursor moves", moves(6), moves(512));

    // The largest QR code: a payload at the most the display's code shows.
    await openMenuOf(page, "CLV-2F90", "VENDING UNIT", "COFFEE");
    const pay = (payload) => async () => {
      calvorn().paymentPayload(payload);
      await press(page, "Enter");
      await page.getByRole("img", { name: "Calvorn payment QR code" }).waitFor();
      await press(page, "ArrowLeft");
      return "STOCK";
    };
    await compare("QR code", pay(null), pay(text(512, "€")));

    // The check of an entry on every key: a pattern that compiles to the most
    // states allowed, over a draft typed up to the longest an entry takes.
    await openMenuOf(page, gate, "NORTH GATE", "OPEN GATE");
    const entry = (allowedPattern) => async () => {
      const tag = fresh();
      calvorn().pushMenu(gate, {
        change: () => [
          {
            id: tag,
            label: tag,
            rowLabel: null,
            interaction: { kind: "input", input: { mode: "text", maxLength: 256, allowedPattern } },
          },
        ],
      });
      await page.getByText(tag, { exact: true }).waitFor();
      await press(page, "Enter");
      await page.getByText(`${tag} // INPUT`).waitFor();
      await page.keyboard.type(text(256, "a"));
      return text(256, "a");
    };
    await compare("entry check", entry("^[A-Z0-9-]+$"), entry("(?:[a-z]?){998}x"));

    t.diagnostic(
      results
        .map(
          ({ what, small, large }) =>
            `${what}: small ${small.toFixed(0)} ms, largest valid ${large.toFixed(0)} ms`,
        )
        .join("; "),
    );
    for (const { what, small, large } of results) {
      assert.ok(
        large <= small + VALID_BUDGET_MS,
        `${what}: a task of ${large.toFixed(0)} ms, against ${small.toFixed(0)} ms for a small answer`,
      );
    }
    await page.locator(".rc-control-quorvane:not(.is-locked)").waitFor({ timeout: 1000 });
  });

  test("answers far past every limit hold no task over 100 ms beyond the socket's own, and control stays", async (t) => {
    // A message past the link's own size limit is dropped there, with its
    // one warning.
    const page = await openTerminal(t, ["Input past its limit: robot hub text message"]);
    const measured = [];
    /**
     * Measures an answer far past a limit, sent by `send`, against the same
     * message sent as an event that nothing handles while no request is
     * outstanding: that is the socket's own cost of taking the message in,
     * which the link bounds, not the proximity network.
     */
    const measure = async (what, send, payload, then, clear = () => {}) => {
      const answer = await longestTask(page, async () => {
        send(payload);
        return then();
      });
      clear();
      const socket = await longestTask(page, async () => {
        calvorn().sendError({ payload });
        return then();
      });
      measured.push({ what, answer, socket });
    };
    // Each answer is followed by a small one that is shown: the page has then
    // taken in the large one, whether it showed it or refused it. Messages of
    // several megabytes (a menu of 100,000 items, 20,001 items with a 1 MB
    // label, a 5 or 20 MB payload) are left out here: under the test's
    // instruments each frame is also copied to the test process, whose
    // stand-in hub then renews grants late; the socket's own limit on message
    // size bounds them in the link, and the proximity network's readers
    // refuse them after reading no more than their limits (hubLimits.test.ts).
    // intake-limits.test.mjs measures them in a Chromium without those
    // instruments.
    const markRoster = () => sendThenMark(null);
    const sendRoster = (entries) => calvorn().sendRoster(entries);
    await measure("a roster of 1,000 devices", sendRoster, roster("K", 1_000), markRoster);
    await measure("a roster of 5,000 devices", sendRoster, roster("L", 5_000), markRoster);
    await measure(
      "a device named with 1 MB",
      sendRoster,
      [{ id: "M", name: text(1 << 20) }],
      markRoster,
    );

    await openMenuOf(page, gate, "NORTH GATE", "OPEN GATE");
    const markMenu = () => pushThenMark(null);
    const pushMenu = (list) => calvorn().pushMenu(gate, { change: () => list });
    await measure("a menu of 1,000 items", pushMenu, menuItems("P", 1_000), markMenu);
    await measure(
      "an item labelled with 1 MB",
      pushMenu,
      [{ id: "r", label: text(1 << 20), rowLabel: null }],
      markMenu,
    );

    // A payment whose payload is one past what the display's code shows is
    // shown, its code said to be unavailable.
    await openMenuOf(page, "CLV-2F90", "VENDING UNIT", "COFFEE");
    calvorn().paymentPayload(text(513));
    await press(page, "Enter");
    await page.getByText("[ERR] QR UNAVAILABLE").waitFor();

    t.diagnostic(
      measured
        .map(
          ({ what, answer, socket }) =>
            `${what}: ${answer.toFixed(0)} ms (the socket alone ${socket.toFixed(0)} ms)`,
        )
        .join("; "),
    );
    for (const { what, answer, socket } of measured)
      assert.ok(
        answer <= Math.max(OVERSIZE_BUDGET_MS, socket + VALID_BUDGET_MS),
        `${what}: a task of ${answer.toFixed(0)} ms, the socket alone ${socket.toFixed(0)} ms`,
      );
    await page.locator(".rc-control-quorvane:not(.is-locked)").waitFor({ timeout: 1000 });
  });
});
