// What the idle page costs: CPU of the program's process tree (the program,
// its web process and the engine's other helpers) while it shows the main
// menu, the settings screen and the control screen of a robot without video,
// each left alone for a while, beside the same pages in Chromium. Prints
// figures and ratios, not verdicts.
//
// The window: build/quorvane-test on a private X display with no GPU, the
// rendering the program chooses for itself, the demo operator signed in.
// Chromium: Debian's, headed without a GPU on the same display once the
// program has ended, its page at the window's 1280 x 800 (its tab strip and
// toolbar above the page), on the same built page served on loopback with
// the same session. Each draws what it shows on the display, so its cost is
// in its tree. Both talk to the same stand-ins; the robots stream no media,
// so the control screen shows its link, header and instruments but no video.
//
// Each screen is opened, given SETTLE_MS for its entry animations, then
// measured over --seconds (default 30) with nothing touched.
//
// Run as root, the bench re-runs itself in a network namespace that has only
// loopback, so the stand-ins' fixed ports meet nothing else on the machine.
//
// Usage: node tests/bench/idle.mjs [--seconds N]

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { demoAccount } from "../../testing/core/state.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { startServices } from "../../testing/services.mjs";
import { CHROMIUM_ARGS } from "../e2e/lib/browser.mjs";
import { repoRoot, uiDist } from "../e2e/lib/paths.mjs";
import { startStaticServer } from "../e2e/lib/server.mjs";
import { openControlFromMenu, signInByStorage } from "../e2e/lib/signedIn.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";
import { launchHeadedChromium } from "./lib/headedChromium.mjs";
import { cpuOver } from "./lib/processCpu.mjs";
import { runBench } from "./lib/robotVideo.mjs";
import { cleanupStack } from "./lib/cleanups.mjs";
import { numberArg } from "./lib/figures.mjs";

const self = fileURLToPath(import.meta.url);
/** Entry animations of every screen are over by then (the slowest, the menu's panel, ends near 2 s). */
const SETTLE_MS = 4000;
/** The page's size on both sides: the window's own. */
const PAGE = { width: 1280, height: 800 };
/** The display: room for Chromium's bars above a page of that size. */
const SCREEN = { width: PAGE.width, height: PAGE.height + 200 };
/** The goal on the idle menu: this share of one core, and no more than Chromium. */
const MENU_GOAL = 0.05;

const settle = () => new Promise((resolve) => setTimeout(resolve, SETTLE_MS));

/** Script that clicks the menu item titled `title`. */
const clickMenuItem = (title) => `[...document.querySelectorAll(".menu-item")]
  .find((b) => b.querySelector(".menu-item-title").textContent === ${JSON.stringify(title)})
  .click();
  return true;`;

/** The window's figures on `desktop`; the program is ended after. */
async function windowRun(ms, desktop) {
  const { probe } = desktop.app;
  const pid = desktop.app.child.pid;
  const figures = {};
  await signInByStorage(probe);
  await probe.waitFor(
    `return localStorage.getItem("tormvale.activeTessirodId") !== null;`,
  );
  await settle();
  figures.menu = await cpuOver(pid, ms);

  await probe.eval(clickMenuItem("QUORVANE SETTINGS"));
  await probe.waitFor(
    `return document.querySelector(".settings-screen") !== null;`,
  );
  await settle();
  figures.settings = await cpuOver(pid, ms);

  await probe.eval(
    `document.querySelector(".settings-back").click(); return true;`,
  );
  await probe.waitFor(
    `return document.querySelector(".menu-container") !== null;`,
  );
  await openControlFromMenu(probe);
  await settle();
  figures.control = await cpuOver(pid, ms);

  await desktop.app.stop();
  return figures;
}

/** Chromium's figures, its window on `desktop`'s display, where the program was. */
async function chromiumRun(ms, desktop, cleanups) {
  const site = await startStaticServer(uiDist());
  cleanups.push(() => site.close());
  const chromium = await launchHeadedChromium({
    display: desktop.display.display,
    bus: desktop.bus.address,
    args: CHROMIUM_ARGS,
    x: 0,
    y: 0,
    ...PAGE,
  });
  cleanups.push(() => chromium.close());
  const { context, page, pid } = chromium;
  await context.addInitScript(
    ([key, value]) => localStorage.setItem(key, value),
    ["tormvale.auth_token", issueSessionToken(demoAccount)],
  );
  const figures = {};
  await page.goto(site.url);
  await page.waitForFunction(
    () => localStorage.getItem("tormvale.activeTessirodId") !== null,
  );
  await settle();
  figures.menu = await cpuOver(pid, ms);

  await page.evaluate(new Function(clickMenuItem("QUORVANE SETTINGS")));
  await page.locator(".settings-screen").waitFor();
  await settle();
  figures.settings = await cpuOver(pid, ms);

  await page.locator(".settings-back").click();
  await page.getByRole("navigation", { name: "Quorvane navigation" }).waitFor();
  await page.evaluate(new Function(clickMenuItem("TESSIROD CONTROL")));
  await page.locator(".tessirod-control").waitFor();
  await settle();
  figures.control = await cpuOver(pid, ms);
  await chromium.close();
  cleanups.pop();
  return { figures, version: chromium.version };
}

/** The busiest processes (or threads) of a run, as "name 0.123". */
const processLine = (byName, limit = Infinity) =>
  Object.entries(byName)
    .filter(([, perSecond]) => perSecond >= 0.0005)
    .sort((a, b) => b[1] - a[1])
    .slice(0, limit)
    .map(([name, perSecond]) => `${name} ${perSecond.toFixed(3)}`)
    .join(", ");

async function main() {
  const seconds = numberArg("--seconds", 30, { min: 5, whole: false });
  const { cleanups, cleanUp } = cleanupStack();

  try {
    const deployment = JSON.parse(
      readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"),
    );
    const services = await startServices(deployment, {
      demo: true,
      media: false,
    });
    cleanups.push(() => services.stop());

    const desktop = await startDesktop({ screen: SCREEN });
    cleanups.push(() => desktop.stop());
    const windowed = await windowRun(seconds * 1000, desktop);
    const browsed = await chromiumRun(seconds * 1000, desktop, cleanups);

    console.log(
      `idle page, ${seconds} s per screen after ${SETTLE_MS / 1000} s to settle; ` +
        `CPU seconds per second of the whole process tree`,
    );
    console.log(
      `  window: build/quorvane-test, no GPU; Chromium ${browsed.version}, headed, no GPU, its bars above the page; ` +
        `each alone in turn on one ${SCREEN.width}x${SCREEN.height} Xvfb display, its page ${PAGE.width}x${PAGE.height}`,
    );
    for (const screen of ["menu", "settings", "control"]) {
      const w = windowed[screen];
      const c = browsed.figures[screen];
      console.log(
        `  ${screen.padEnd(9)} window ${w.perSecond.toFixed(3)}   Chromium ${c.perSecond.toFixed(3)}` +
          `   ratio ${(w.perSecond / c.perSecond).toFixed(2)}`,
      );
      console.log(`  ${"".padEnd(9)} window:   ${processLine(w.byName)}`);
      console.log(`  ${"".padEnd(9)} threads:  ${processLine(w.byThread, 8)}`);
      console.log(`  ${"".padEnd(9)} Chromium: ${processLine(c.byName)}`);
    }
    const menu = windowed.menu.perSecond;
    console.log(
      `  goal on the idle menu: under ${MENU_GOAL} of one core (${menu.toFixed(3)}): ` +
        `${menu < MENU_GOAL ? "met" : "not met"}; at most Chromium's ` +
        `(${browsed.figures.menu.perSecond.toFixed(3)}): ` +
        `${menu <= browsed.figures.menu.perSecond ? "met" : "not met"}`,
    );
  } finally {
    await cleanUp();
  }
}

await runBench(self, main);
