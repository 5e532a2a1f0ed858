// The site map's frame time while it is panned and zoomed without pause: a
// drag that circles over the plan on every frame (at a zoom where the plan
// can move), a wheel notch every fourth frame that zooms in and out between
// the whole park and close-up, across the label and detail thresholds, and
// both together. The frame times come from the page's own
// requestAnimationFrame stamps, in the real program window (WebKitGTK under
// Xvfb) and in Chromium in the same run. Prints figures, not verdicts: p50
// and p95 of each against the 16.7 ms of a 60 Hz frame, beside 3 s of the
// same map left idle (the machine's own pace under its current load), and
// the window's figures over Chromium's side by side.
//
//   node tests/bench/map-frames.mjs [seconds per phase] [another build]
//
// Given another build of the program (such as one from before a change),
// the script measures its window too, after this build's, and prints this
// build's figures over that one's.
//
// As root the script re-runs itself in a network namespace of its own.

import { fileURLToPath } from "node:url";

import { launchChromium } from "../e2e/lib/browser.mjs";
import { uiDist } from "../e2e/lib/paths.mjs";
import { startStaticServer } from "../e2e/lib/server.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";
import { percentile } from "./lib/figures.mjs";
import { runBench } from "./lib/robotVideo.mjs";

const self = fileURLToPath(import.meta.url);
const seconds = Number(process.argv[2] ?? 10);
const otherProgram = process.argv[3];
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

// Fits the park, then turns the wheel in by `notches` whole notches and waits
// until the readout shows the new zoom, so that a phase starts from a known view.
const startAt = (notches) => `
  document.querySelector(".tm-fit").click();
  const svg = document.querySelector(".tm-svg");
  const box = svg.getBoundingClientRect();
  const readout = () => document.querySelector(".tm-readout").textContent;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  let deadline = performance.now() + 20000;
  while (!readout().endsWith("ZOOM 1.00")) {
    if (performance.now() > deadline) throw new Error("the map did not fit the park");
    await frame();
  }
  for (let i = 0; i < ${notches}; i += 1) {
    svg.dispatchEvent(new WheelEvent("wheel", {
      bubbles: true, cancelable: true, deltaY: -100,
      clientX: box.left + box.width / 2, clientY: box.top + box.height / 2,
    }));
  }
  const zoom = (1.18 ** ${notches}).toFixed(2);
  deadline = performance.now() + 20000;
  while (!readout().endsWith("ZOOM " + zoom)) {
    if (performance.now() > deadline) throw new Error("the map did not zoom to " + zoom);
    await frame();
  }
  await frame();
  return true;`;

// The phases: what each frame does. A drag at zoom 1 would move nothing, so
// the pan phase starts six notches in (zoom 2.70).
const phases = [
  { name: "pan", notches: 6, pan: true, zoom: false },
  { name: "zoom", notches: 0, pan: false, zoom: true },
  { name: "pan and zoom", notches: 0, pan: true, zoom: true },
];

// Drives the map for the given time and returns the intervals between frames.
const drive = (ms, { pan, zoom }) => `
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
  if (${pan}) pointer("pointerdown", cx + 120, cy);
  const stamps = [];
  let frame = 0;
  await new Promise((resolve) => {
    const step = (now) => {
      stamps.push(now);
      frame += 1;
      const angle = frame / 20;
      if (${pan}) pointer("pointermove", cx + 120 * Math.cos(angle), cy + 120 * Math.sin(angle));
      // Fifteen notches in, fifteen out: from zoom 1 to the top and back.
      if (${zoom} && frame % 4 === 0) wheel(Math.floor(frame / 60) % 2 === 0 ? -100 : 100);
      if (now - stamps[0] < ${ms}) requestAnimationFrame(step);
      else resolve();
    };
    requestAnimationFrame(step);
  });
  if (${pan}) pointer("pointerup", cx, cy);
  return stamps.slice(1).map((t, i) => t - stamps[i]);`;

function figures(intervals) {
  const sorted = [...intervals].sort((a, b) => a - b);
  return {
    frames: intervals.length,
    p50: percentile(sorted, 50),
    p95: percentile(sorted, 95),
    max: sorted.at(-1),
  };
}

function report(where, { frames, p50, p95, max }) {
  console.log(
    `  ${where.padEnd(26)} ${String(frames).padStart(5)} frames  ` +
      `p50 ${p50.toFixed(1).padStart(6)} ms  p95 ${p95.toFixed(1).padStart(6)} ms  ` +
      `p95/budget ${(p95 / FRAME_BUDGET_MS).toFixed(2).padStart(6)}  max ${max.toFixed(1)} ms`,
  );
}

// Runs the idle pace and every phase through `evaluate` (a page's script
// runner) and returns the figures by name.
async function measure(where, evaluate) {
  const results = {};
  await evaluate(openMap);
  results.idle = figures(await evaluate(idle(3000)));
  report(`${where}, idle`, results.idle);
  for (const phase of phases) {
    await evaluate(startAt(phase.notches));
    results[phase.name] = figures(await evaluate(drive(seconds * 1000, phase)));
    report(`${where}, ${phase.name}`, results[phase.name]);
  }
  return results;
}

async function inWindow(where, program) {
  const desktop = await startDesktop({ program });
  try {
    const { probe } = desktop.app;
    return await measure(where, (script) =>
      probe.eval(script, "main", { timeout: seconds * 1000 + 30000 }),
    );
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
    return await measure("Chromium", (script) =>
      page.evaluate(`(async () => { ${script} })()`),
    );
  } finally {
    await chromium.close();
    await server.close();
  }
}

async function main() {
  console.log(
    `site map, ${seconds} s of each phase at 1280 x 800 (budget ${FRAME_BUDGET_MS.toFixed(1)} ms):`,
  );
  const window = await inWindow("program window");
  const other =
    otherProgram === undefined
      ? null
      : await inWindow("other build's window", otherProgram);
  const chromium = await inChromium();
  console.log(
    "\n  phase            window p50 / p95      Chromium p50 / p95    window/Chromium p50  p95",
  );
  for (const name of ["idle", ...phases.map((phase) => phase.name)]) {
    const w = window[name];
    const c = chromium[name];
    console.log(
      `  ${name.padEnd(16)} ${w.p50.toFixed(1).padStart(7)} / ${w.p95.toFixed(1).padStart(6)} ms` +
        `   ${c.p50.toFixed(1).padStart(7)} / ${c.p95.toFixed(1).padStart(6)} ms` +
        `   ${(w.p50 / c.p50).toFixed(2).padStart(18)} ${(w.p95 / c.p95).toFixed(2).padStart(5)}`,
    );
  }
  if (other === null) return;
  console.log(
    "\n  phase            window p50 / p95      other build p50 / p95  window/other build p50  p95",
  );
  for (const name of ["idle", ...phases.map((phase) => phase.name)]) {
    const w = window[name];
    const o = other[name];
    console.log(
      `  ${name.padEnd(16)} ${w.p50.toFixed(1).padStart(7)} / ${w.p95.toFixed(1).padStart(6)} ms` +
        `   ${o.p50.toFixed(1).padStart(7)} / ${o.p95.toFixed(1).padStart(6)} ms` +
        `   ${(w.p50 / o.p50).toFixed(2).padStart(21)} ${(w.p95 / o.p95).toFixed(2).padStart(5)}`,
    );
  }
}

await runBench(self, main);
