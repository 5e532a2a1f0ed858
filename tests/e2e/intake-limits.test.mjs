// No hub message, however large, stalls the page: in Chromium against the
// stand-ins, the demo robot's control screen takes a 16 MiB and a 64 MiB
// `tessirod_status`, a refusal whose reason is a megabyte of text and a
// 4 MiB video frame, and none of them makes a task of the page's thread run
// longer than 100 ms (300 ms for the messages of tens of megabytes; on a
// machine so loaded that ordinary input already takes longer, twice what a
// small input took in the same run), nor
// costs the robot its grant. Messages past the limits never reach the page's
// thread whole: a worker reads the hub's socket.
//
// Chromium runs without Playwright (lib/pipeChromium.mjs), with only the
// page's runtime attached: Playwright's network instrumentation copies every
// WebSocket message into a DevTools event on the page's own thread, which
// for a 16 MiB message alone takes seconds that no user's page spends.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startServices } from "../../testing/services.mjs";
import { CHROMIUM_ARGS } from "./lib/browser.mjs";
import { repoRoot, uiDist } from "./lib/paths.mjs";
import { startPipeChromium } from "./lib/pipeChromium.mjs";
import { startStaticServer } from "./lib/server.mjs";
import { openControlFromMenu, signInByStorage } from "./lib/signedIn.mjs";
import { pageBooted } from "./lib/window.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const robotId = "TSD-9651";
const MiB = 1024 * 1024;

/** The page's own report of input it cut or dropped, once per kind. */
const LIMIT_REPORT = "Input past its limit";

/** Budget of the page's longest task while it takes one input. */
const STALL_BUDGET_MS = 100;

/**
 * Budget for messages of tens of megabytes. They never reach the page's
 * thread, but receiving them in the same process still costs it a short
 * pause (up to about 150 ms for 64 MiB on a loaded machine), far inside the
 * seconds a grant stays valid.
 */
const HUGE_MESSAGE_BUDGET_MS = 300;

/** The longest line the event log keeps. */
const LOG_LINE_LENGTH = 240;

const profileCommands = (hub) =>
  hub.controls.received.filter((entry) => entry.event === "profile_command").length;

const consoleLineIs = (text) =>
  `return [...document.querySelectorAll(".rc-console-message")].some((e) => e.textContent === ${JSON.stringify(text)});`;

describe("hub input past its limits in Chromium", () => {
  let services;
  let site;
  let chromium;

  before(async () => {
    services = await startServices(deployment, { demo: true, media: false });
    site = await startStaticServer(uiDist());
    chromium = await startPipeChromium({ args: CHROMIUM_ARGS });
  });

  after(async () => {
    await chromium?.close();
    await site?.close();
    await services?.stop();
  });

  test("large hub messages cause no long task and no lapsed grant", async (t) => {
    const { page, problems } = chromium;
    const hub = services.list.find((s) => s.name === "hub").server;
    await page.goto(site.url);
    await page.waitFor(pageBooted, { timeout: 30_000 });
    await signInByStorage(page);
    assert.equal(await openControlFromMenu(page), robotId);
    // Granted, synchronised, online and bound: the controls unlock.
    await page.waitFor(`return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null;`, {
      timeout: 30_000,
    });
    // The engine reports every task of 50 ms or more.
    await page.eval(`window.__longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
      }).observe({ type: "longtask" });
      return true;`);
    const takeLongestTask = () =>
      page.eval(`const longest = Math.max(0, ...window.__longTasks);
        window.__longTasks = [];
        return longest;`);

    let marker = 0;
    /**
     * Sends `event` with `payload`, then a small refusal as a marker, and
     * waits until the marker's line shows: everything before it has then
     * been taken by the page. Resolves to the page's longest task meanwhile.
     */
    const take = async (event, payload) => {
      await takeLongestTask();
      marker += 1;
      hub.controls.send(event, payload);
      hub.controls.send("hardware_profile_result", {
        profile_id: "marker",
        success: false,
        error: `marker ${marker}`,
      });
      await page.waitFor(consoleLineIs(`CONTROL DENIED // MARKER ${marker}`), { timeout: 120_000 });
      return takeLongestTask();
    };

    // On a loaded machine a task's length also counts the time its thread
    // waited for a core; that wait differs from one try to the next, the
    // work an input costs does not. Each input goes three times and counts
    // with its shortest result.
    const shortestOfThree = async (event, payload) => {
      const results = [];
      for (let i = 0; i < 3; i += 1) results.push(await take(event, payload));
      return Math.min(...results);
    };

    const small = await shortestOfThree("tessirod_status", { tessirod_id: robotId, status: "online" });
    const budget = Math.max(STALL_BUDGET_MS, 2 * small);
    const commandsBefore = profileCommands(hub);

    const inputs = [
      ["a 16 MiB status", "tessirod_status", { tessirod_id: robotId, status: "s".repeat(16 * MiB) }, true],
      ["a 64 MiB status", "tessirod_status", { tessirod_id: robotId, status: "s".repeat(64 * MiB) }, true],
      [
        "a refusal whose reason is a megabyte of text",
        "hardware_profile_result",
        { profile_id: "p", success: false, error: "e".repeat(1_000_000) },
      ],
      ["a 4 MiB video frame", "quorvane:video", Buffer.alloc(4 * MiB)],
    ];
    const stalls = {};
    for (const [what, event, payload] of inputs) stalls[what] = await shortestOfThree(event, payload);
    t.diagnostic(`longest task: small input ${small} ms, ${JSON.stringify(stalls)}`);
    for (const [what, , , huge] of inputs) {
      const allowed = huge ? Math.max(HUGE_MESSAGE_BUDGET_MS, budget) : budget;
      const longest = stalls[what];
      assert.ok(longest <= allowed, `${what} made a task of ${longest} ms (budget ${allowed} ms)`);
    }

    // The reason within the message limit is shown cut, never whole.
    hub.controls.send("hardware_profile_result", {
      profile_id: "p",
      success: false,
      error: "e".repeat(1_000_000),
    });
    const shown = await page.waitFor(`const line = document.querySelector(".rc-console-message")?.textContent ?? "";
      return /^CONTROL DENIED \\/\\/ E+…$/.test(line) ? line : null;`);
    assert.ok(shown.length <= LOG_LINE_LENGTH, `a log line of ${shown.length} characters`);

    // The grant held: the controls are still unlocked, and no revocation
    // sent its stop commands.
    assert.equal(
      await page.eval(`return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null;`),
      true,
    );
    assert.equal(profileCommands(hub), commandsBefore, "profile commands sent meanwhile");
    assert.deepEqual(
      problems.filter((problem) => !problem.includes(LIMIT_REPORT)),
      [],
      "the page reported problems",
    );
  });
});
