// The site map's frame time while it is panned and zoomed without pause for
// 10 s: a drag circles over the plan on every frame and a wheel notch every
// fourth frame zooms in and out between the whole park and close-up, across
// the label and detail thresholds. The frame times come from the page's own
// requestAnimationFrame stamps, in the real program window (WebKitGTK under
// Xvfb) and in Chromium. Prints figures, not verdicts: p50 and p95 against
// the 16.7 ms of a 60 Hz frame, beside 3 s of the same map left idle (the
// machine's own pace under its current load).
//
//   node tests/bench/map-frames.mjs [seconds]
//
// As root the script re-runs itself in a network namespace of its own.

import { fileURLToPath } from "node:url";

import { launchChromium } from "../e2e/lib/browser.mjs";
import { uiDist } from "../e2e/lib/paths.mjs";
import { startStaticServer } from "../e2e/lib/server.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";
import { percentile } from "./lib/figures.mjs";
import { runIsolated } from "./lib/robotVideo.mjs";

const self = fileURLToPath(import.meta.url);
const seconds = Number(process.argv[2] ?? 10);
const FRAME_BUDGET_MS = 1000 / 60;

// Opens the map from the menu and waits for its plan.
const openMap = `
  const item = [...document.querySelectorAll(".menu-item")]
    .find((b) => b.querySelector(".menu-item-title")?.textContent === "HALVANE MAP");
  item.click();
  const deadline = performance.now() + 20000;
  while (document.querySelector(".tm-svg") === null) {
    if (performance.now() > deadline) throw new Error("the map did not open");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return true;`;

// The intervals between frames of the shown map left alone: the machine's own
// pace, against which the driven figures read.
const idle = (ms) => `
  const stamps = [];
  await new Promise((resolve) => {
    const step = (now) => {
      stamps.push(now);
      if (now - stamps[0] < ${ms}) requestAnimationFrame(step);
      else resolve();
    };
    requestAnimationFrame(step);
  });
  return stamps.slice(1).map((t, i) => t - stamps[i]);`;

// Drives the map for the given time and returns the intervals between frames.
const drive = (ms) => `
  const svg = document.querySelector(".tm-svg");
  const box = svg.getBoundingClientRect();
  const cx = box.left + box.width / 2;
  const cy = box.top + box.height / 2;
  const pointer = (type, x, y) =>
    svg.dispatchEvent(new PointerEvent(type, {
      bubbles: true, cancelable: true, pointerId: 1, isPrimary: true, button: 0, buttons: 1,
      clientX: x, clientY: y,
    }));
  const wheel = (deltaY) =>
    svg.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY, clientX: cx, clientY: cy }));
  pointer("pointerdown", cx + 120, cy);
  const stamps = [];
  let frame = 0;
  await new Promise((resolve) => {
    const step = (now) => {
      stamps.push(now);
      frame += 1;
      const angle = frame / 20;
      pointer("pointermove", cx + 120 * Math.cos(angle), cy + 120 * Math.sin(angle));
      // Fifteen notches in, fifteen out: from zoom 1 to the top and back.
      if (frame % 4 === 0) wheel(Math.floor(frame / 60) % 2 === 0 ? -100 : 100);
      if (now - stamps[0] < ${ms}) requestAnimationFrame(step);
      else resolve();
    };
    requestAnimationFrame(step);
  });
  pointer("pointerup", cx, cy);
  return stamps.slice(1).map((t, i) => t - stamps[i]);`;

function report(where, intervals) {
  const sorted = [...intervals].sort((a, b) => a - b);
  const p50 = percentile(sorted, 50);
  const p95 = percentile(sorted, 95);
  console.log(
    `  ${where.padEnd(16)} ${String(intervals.length).padStart(5)} frames  ` +
      `p50 ${p50.toFixed(1)} ms  p95 ${p95.toFixed(1)} ms  ` +
      `p95/budget ${(p95 / FRAME_BUDGET_MS).toFixed(2)}  max ${sorted.at(-1).toFixed(1)} ms`,
  );
}

async function inWindow() {
  const desktop = await startDesktop();
  try {
    const { probe } = desktop.app;
    await probe.eval(openMap);
    report("window, idle", await probe.eval(idle(3000)));
    const intervals = await probe.eval(drive(seconds * 1000), "main", {
      timeout: seconds * 1000 + 30000,
    });
    report("program window", intervals);
  } finally {
    await desktop.stop();
  }
}

async function inChromium() {
  const server = await startStaticServer(uiDist());
  const chromium = await launchChromium();
  try {
    const context = await chromium.browser.newContext({
      viewport: { width: 1280, height: 800 },
    });
    const page = await context.newPage();
    await page.goto(server.url);
    await page.locator(".menu-item").first().waitFor();
    await page.evaluate(`(async () => { ${openMap} })()`);
    report(
      "Chromium, idle",
      await page.evaluate(`(async () => { ${idle(3000)} })()`),
    );
    const intervals = await page.evaluate(
      `(async () => { ${drive(seconds * 1000)} })()`,
    );
    report("Chromium", intervals);
  } finally {
    await chromium.close();
    await server.close();
  }
}

async function main() {
  console.log(
    `site map, ${seconds} s of continuous pan and zoom at 1280 x 800 (budget ${FRAME_BUDGET_MS.toFixed(1)} ms):`,
  );
  await inWindow();
  await inChromium();
}

if (process.getuid?.() === 0 && process.env.QUORVANE_NETNS !== "1") {
  process.exitCode = await runIsolated(self, "ip link set lo up");
} else {
  await main();
}
