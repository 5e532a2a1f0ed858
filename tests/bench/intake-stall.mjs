// The hub's largest and strangest answers in the real program window under
// Xvfb, against the stand-in hub: statuses of 16 and 64 MiB, proximity
// rosters of 1,000 and 5,000 devices, device menus of 1,000 and 100,000
// items, an item labelled with a megabyte, 20,001 items with a megabyte
// label, and payments whose QR payload is 5 or 20 MB. A heartbeat timer in
// the page measures how late the page's thread answers it while each answer
// is taken in, against a small answer of the same kind and against the same
// bytes in an event nothing handles, in the same run. Prints the table and,
// beside each row, whether it kept within its budget: an answer the page
// reads may hold the thread no more than 100 ms beyond those; one past the
// link's message limit is dropped unread by the worker that reads the
// socket, and what is left is the engine's own cost of delivering it, which
// should stay well inside the time a renewal may be late. Whether the grant
// held is shown wherever its renewals could arrive in time. The figures
// move with the machine's load, which is why this is a bench, not a test;
// the tests hold the same inputs to budgets in Chromium.
//
//   node tests/bench/intake-stall.mjs
//
// As root the script re-runs itself in a network namespace of its own.

import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { menuItems } from "../e2e/lib/calvornItems.mjs";
import {
  consoleLineIs,
  openControlFromMenu,
  RENEWAL_SLACK_MS,
  signedInWindowSuite,
  windowKeyEvent,
} from "../e2e/lib/signedIn.mjs";
import { startHeartbeat, takeWorst } from "../e2e/lib/heartbeat.mjs";
import { runBench } from "./lib/robotVideo.mjs";

const robotId = "TSD-9651";
const gate = "CLV-71A3";
const vending = "CLV-2F90";
const MiB = 1024 * 1024;

/** How much longer than a small answer of its kind any answer may hold the page's thread. */
const STALL_BUDGET_MS = 100;

/** The link's limit on one text message, in characters (ui/src/link/hubLimits.ts). */
const LINK_MESSAGE_LIMIT = 1_048_576;

/**
 * Budget for a message past that limit, which no code of the page reads:
 * receiving tens of megabytes in the web process still delays the page's
 * thread, by up to about 900 ms for 64 MiB on a machine loaded sixty-fold,
 * and by as much for the same bytes in an event nothing handles. Half the
 * time a renewal may be late.
 */
const UNREAD_MESSAGE_BUDGET_MS = 1500;

/** Runs of each measurement; the shortest counts. */
const RUNS = 3;

const unlocked = `return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null;`;
const terminalHas = (text) =>
  `return (document.querySelector(".rc-calvorn-terminal")?.textContent ?? "").includes(${JSON.stringify(text)});`;
const press = (keyValue) =>
  `${windowKeyEvent("keydown", keyValue, keyValue)} ${windowKeyEvent("keyup", keyValue, keyValue)} return true;`;

const roster = (tag, n, name = (i) => `${tag} ${i}`) =>
  Array.from({ length: n }, (_, i) => ({
    id: `${tag}-${String(i).padStart(5, "0")}`,
    name: name(i),
    rssi: -50 - (i % 50),
  }));

const self = fileURLToPath(import.meta.url);

await runBench(self, () =>
  describe("the hub's largest answers in the program window", () => {
    const suite = signedInWindowSuite();

    it("measures the page's thread and the grant", async (t) => {
      const { probe } = suite.desktop.app;
      const { hub } = suite;
      const calvorn = hub.controls.calvorn;
      calvorn.reset();
      assert.equal(await openControlFromMenu(probe), robotId);
      await probe.waitFor(unlocked, { timeout: 30_000 });
      await probe.eval(startHeartbeat);

      const stopCommands = () =>
        hub.controls.received.filter(
          (entry) => entry.event === "profile_command",
        ).length;
      const rows = [];
      let slowestDelivery = 0;
      let terminalResets = 0;
      let marker = 0;

      /**
       * Runs `send`, then `mark` (a small answer that shows `shown`), and waits
       * until `shown` shows and a frame has passed: everything sent before the
       * mark has then been taken in. Resolves with the heartbeat's worst
       * lateness meanwhile.
       */
      const measure = async (send, mark) => {
        await probe.eval(takeWorst);
        await send();
        const sentAt = Date.now();
        const shown = mark();
        await probe.waitFor(shown, { timeout: 180_000, interval: 100 });
        slowestDelivery = Math.max(slowestDelivery, Date.now() - sentAt);
        await probe.eval(
          `await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))); return true;`,
        );
        return probe.eval(takeWorst);
      };
      /** The hub's refusal of a profile, as a marker on the event log. */
      const logMark = () => {
        marker += 1;
        hub.controls.send("hardware_profile_result", {
          profile_id: "marker",
          success: false,
          error: `marker ${marker}`,
        });
        return consoleLineIs(`CONTROL DENIED // MARKER ${marker}`);
      };
      let tags = 0;
      const rosterMark = () => {
        const tag = `R${(tags += 1)}`;
        calvorn.sendRoster(roster(tag, 1));
        return terminalHas(`${tag} 0`);
      };
      const menuMark = () => {
        const tag = `M${(tags += 1)}`;
        calvorn.pushMenu(gate, { change: () => menuItems(tag, 1) });
        return terminalHas(`${tag} 0`);
      };
      /**
       * Measures `large` against `small`, and against `alone`: the same bytes
       * sent as an event that nothing handles. That is what carrying the
       * message costs the page before any of its code sees it (for a message
       * of tens of megabytes the engine itself hands it across the page's
       * thread to the worker that reads the socket); the rest is what the
       * page's own handling adds. On a loaded machine a timer is also late
       * while the thread waits for a core, which differs from one run to the
       * next; what an input costs does not: the shortest of `RUNS` counts.
       */
      const compare = async (what, small, large, mark, alone, bytes) => {
        const shortest = async (send) => {
          const results = [];
          for (let run = 0; run < RUNS; run += 1)
            results.push(await measure(send, mark));
          return Math.min(...results);
        };
        const stops = stopCommands();
        const resets = terminalResets;
        slowestDelivery = 0;
        const row = {
          what,
          small: await shortest(small),
          large: await shortest(large),
        };
        row.alone = alone === undefined ? 0 : await shortest(alone);
        row.unlocked = await probe.eval(unlocked);
        row.stops = stopCommands() - stops;
        row.arrival = slowestDelivery;
        row.resets = terminalResets - resets;
        row.pastLinkLimit = bytes > LINK_MESSAGE_LIMIT;
        rows.push(row);
        t.diagnostic(JSON.stringify(row));
      };
      /** Sends `payload` as an event the page does not handle. */
      const unhandled = (payload) => () =>
        hub.controls.send("quorvane:unheard", { payload });
      /** The length of `payload`'s text in a hub message. */
      const size = (payload) => JSON.stringify(payload).length;

      const status = (text) => () =>
        hub.controls.send("tessirod_status", {
          tessirod_id: robotId,
          status: text,
        });
      const status16 = "s".repeat(16 * MiB);
      await compare(
        "16 MiB tessirod_status",
        status("online"),
        status(status16),
        logMark,
        unhandled(status16),
        size(status16),
      );
      const status64 = "s".repeat(64 * MiB);
      await compare(
        "64 MiB tessirod_status",
        status("online"),
        status(status64),
        logMark,
        unhandled(status64),
        size(status64),
      );

      await probe.waitFor(
        `return document.querySelector(".rc-scan-button:not(:disabled)") !== null;`,
        {
          timeout: 15_000,
        },
      );
      await probe.eval(
        `document.querySelector(".rc-scan-button").click(); return true;`,
      );
      await probe.waitFor(
        `return document.querySelectorAll(".rc-calvorn-terminal [role=option]").length === 5;`,
        {
          timeout: 30_000,
        },
      );
      const sendRoster = (entries) => () => calvorn.sendRoster(entries);
      const fiveDevices = roster("S", 5);
      for (const count of [1_000, 5_000]) {
        const devices = roster("K", count);
        const what = `roster of ${count.toLocaleString("en")} devices`;
        await compare(
          what,
          sendRoster(fiveDevices),
          sendRoster(devices),
          rosterMark,
          unhandled(devices),
          size(devices),
        );
      }

      /** Opens the menu of the device `id` named `name`, alone on the roster. */
      const openMenuOf = async (id, name, firstItem) => {
        await probe.eval(press("ArrowLeft"));
        calvorn.sendRoster([{ id, name, rssi: -52 }]);
        await probe.waitFor(terminalHas(name), { timeout: 30_000 });
        await probe.eval(press("Enter"));
        await probe.waitFor(terminalHas(firstItem), { timeout: 30_000 });
      };
      await openMenuOf(gate, "NORTH GATE", "OPEN GATE");
      const pushMenu = (list) => () =>
        calvorn.pushMenu(gate, { change: () => list });
      const sixItems = menuItems("S", 6);
      const menus = [
        ["menu of 1,000 items", menuItems("P", 1_000)],
        ["menu of 100,000 items", menuItems("H", 100_000)],
        [
          "one 1 MB item label",
          [
            {
              id: "r",
              label: "r".repeat(1 << 20),
              rowLabel: null,
              interaction: { kind: "action" },
            },
          ],
        ],
        [
          "20,001 items and a 1 MB label",
          menuItems("J", 20_001, (i) =>
            i === 0 ? "j".repeat(1 << 20) : `J ${i}`,
          ),
        ],
      ];
      for (const [what, items] of menus)
        await compare(
          what,
          pushMenu(sixItems),
          pushMenu(items),
          menuMark,
          unhandled(items),
          size(items),
        );

      await openMenuOf(vending, "VENDING UNIT", "COFFEE");
      const coffeeOffered = `return [...document.querySelectorAll(".rc-calvorn-terminal [role=option]")]
      .some((row) => row.textContent.includes("COFFEE"));`;
      const paymentRequests = () =>
        hub.controls.received.filter((e) => e.event === "calvorn:payment.init")
          .length;
      /**
       * Asks for a payment whose intent carries `payload`, back on the menu
       * first; the hub answers with the intent at once. An intent past the
       * link's message limit never arrives, and the terminal gives the
       * request up after its time-out; the key back leaves that, or the code.
       */
      const pay = (payload) => async () => {
        const deadline = Date.now() + 60_000;
        for (;;) {
          const [offered, head] =
            await probe.eval(`${coffeeOffered.replace("return ", "const offered = ")}
          return [offered, document.querySelector(".rc-calvorn-terminal .rc-calvorn-head")?.textContent ?? ""];`);
          if (offered) break;
          assert.ok(
            Date.now() < deadline,
            `the terminal never came back to the vending unit's menu (${head})`,
          );
          // The code or the request's end goes back to the menu; the roster
          // (of the vending unit alone) opens it again; a request still
          // waiting is left to end.
          if (/\/\/ (PAYMENT|RESULT)$/.test(head))
            await probe.eval(press("ArrowLeft"));
          else if (head === "CALVORN NETWORK") {
            calvorn.sendRoster([
              { id: vending, name: "VENDING UNIT", rssi: -52 },
            ]);
            await probe.waitFor(terminalHas("VENDING UNIT"), {
              timeout: 30_000,
            });
            await probe.eval(press("Enter"));
          } else if (head === "") {
            // The terminal closed: the link was lost and the network reset.
            terminalResets += 1;
            await probe.eval(
              `document.querySelector(".rc-scan-button:not(:disabled)")?.click(); return true;`,
            );
          }
          await new Promise((resolve) => setTimeout(resolve, 250));
        }
        calvorn.paymentPayload(payload);
        const before = paymentRequests();
        await probe.eval(press("Enter"));
        while (paymentRequests() === before && Date.now() < deadline)
          await new Promise((resolve) => setTimeout(resolve, 20));
        assert.ok(
          paymentRequests() > before,
          "the payment was never asked for",
        );
      };
      for (const megabytes of [5, 20]) {
        const payload = "q".repeat(megabytes * 1_000_000);
        await compare(
          `${megabytes} MB qrPayload`,
          pay(null),
          pay(payload),
          logMark,
          unhandled(payload),
          size(payload),
        );
      }
      calvorn.paymentPayload(null);

      const lines = rows.map((row) => {
        const budget = row.pastLinkLimit
          ? Math.max(
              UNREAD_MESSAGE_BUDGET_MS,
              Math.max(row.small, row.alone) + STALL_BUDGET_MS,
            )
          : Math.max(row.small, row.alone) + STALL_BUDGET_MS;
        // Renewals sent behind a message that took longer to arrive than a
        // renewal may be late came too late for any page: the grant is
        // judged where every message arrived within that.
        const grant =
          row.arrival > RENEWAL_SLACK_MS
            ? "grant not judged"
            : row.unlocked && row.stops === 0 && row.resets === 0
              ? "grant held"
              : "GRANT LOST";
        return (
          `${row.what.padEnd(32)} ${row.large.toFixed(0).padStart(6)} ms ` +
          `(small ${row.small.toFixed(0)}, socket alone ${row.alone.toFixed(0)}, budget ${budget.toFixed(0)}) ` +
          `${row.large <= budget ? "within" : "OVER"}; ${grant}; slowest arrival ${row.arrival} ms` +
          (row.resets > 0 ? `, terminal reset ${row.resets} times` : "") +
          (row.stops > 0 ? `, ${row.stops} stop commands` : "")
        );
      });
      console.log(
        `\nthe page's thread held while each answer was taken in (shortest of ${RUNS}):`,
      );
      for (const line of lines) console.log(`  ${line}`);
    });
  }),
);
