// What one received media unit costs on its way from the shell to the page,
// by the two ways the shell can carry it: as text (base64 in a JSON event,
// one script call per unit, decoded by the page) and as bytes (a binary
// message the program's web-process extension hands to the page as an
// ArrayBuffer). Units of a video-sized access unit are sent at 30 per
// second through the test probe, the two ways alternating in short slices;
// for each way it prints the delay from the probe request to the page's
// listener (median, p90, p99) and the CPU time per unit of the program's
// process (whose main loop also serves the page's files) and of the web
// process. Prints figures, not verdicts.
//
// It starts no stand-in service (only a private display and session bus).
// Usage:
//   node tests/bench/media-transport.mjs [--units N] [--size BYTES]

import { randomBytes } from "node:crypto";

import { startDesktop } from "../e2e/lib/window.mjs";
import { numberArg, summary } from "./lib/figures.mjs";
import { treeCpuSeconds } from "./lib/processCpu.mjs";

const UNITS = numberArg("--units", 300);
const SIZE = numberArg("--size", 24 * 1024);
const SLICES = 4;
const PERIOD_MS = 1000 / 30;

const data = randomBytes(SIZE).toString("base64");

const listen = `
  window.__bench = { text: [], bytes: [] };
  document.addEventListener("quorvane:event", (e) => {
    const message = JSON.parse(e.detail);
    if (message.event !== "bench-unit") return;
    // What the page did with a unit that came as text.
    const raw = atob(message.payload.data);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i += 1) bytes[i] = raw.charCodeAt(i);
    if (bytes.length > 0) window.__bench.text.push(Date.now());
  });
  document.addEventListener("quorvane:media", (e) => {
    if (new Uint8Array(e.detail.data).length > 0) window.__bench.bytes.push(Date.now());
  });`;

const ways = {
  text: (probe) =>
    probe.emit("bench-unit", {
      pc: 1,
      type: "video",
      transceiver: 1,
      key: false,
      timestamp: 0,
      data,
    }),
  bytes: (probe) =>
    probe.request({ op: "media", window: "main", count: 1, size: SIZE }),
};

function cpuOf(pid) {
  const tree = treeCpuSeconds(pid);
  const web = Object.entries(tree.byName)
    .filter(([name]) => name.startsWith("WebKitWebProces"))
    .reduce((sum, [, seconds]) => sum + seconds, 0);
  const program = Object.entries(tree.byName)
    .filter(([name]) => name.startsWith("quorvane"))
    .reduce((sum, [, seconds]) => sum + seconds, 0);
  return { web, program };
}

const desktop = await startDesktop();
try {
  const { probe, child } = desktop.app;
  await probe.eval(listen);
  const sent = { text: [], bytes: [] };
  const cpu = { text: { web: 0, program: 0 }, bytes: { web: 0, program: 0 } };
  for (let slice = 0; slice < 2 * SLICES; slice += 1) {
    const way = slice % 2 === 0 ? "text" : "bytes";
    const before = cpuOf(child.pid);
    const start = performance.now();
    for (let i = 0; i < UNITS / SLICES; i += 1) {
      const due = start + i * PERIOD_MS;
      const wait = due - performance.now();
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      sent[way].push(Date.now());
      await ways[way](probe);
    }
    const total = sent[way].length;
    await probe.waitFor(`return window.__bench.${way}.length >= ${total}`, {
      timeout: 60000,
    });
    const after = cpuOf(child.pid);
    cpu[way].web += after.web - before.web;
    cpu[way].program += after.program - before.program;
  }
  const seen = await probe.eval("return window.__bench;");
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(
    `media units of ${SIZE} bytes at 30 per second, ${UNITS} each way, in ${2 * SLICES} alternating slices`,
  );
  for (const way of ["text", "bytes"]) {
    const delays = seen[way].map((at, i) => at - sent[way][i]);
    const sorted = [...delays].sort((a, b) => a - b);
    const p90 =
      sorted[Math.min(sorted.length - 1, Math.ceil(0.9 * sorted.length) - 1)];
    const { median, p99 } = summary(delays);
    console.log(
      `${way.padEnd(5)}  probe to page: median ${ms(median)}, p90 ${ms(p90)}, p99 ${ms(p99)}; ` +
        `CPU per unit: program ${ms((1000 * cpu[way].program) / UNITS)}, web process ${ms((1000 * cpu[way].web) / UNITS)}`,
    );
  }
} finally {
  await desktop.stop();
}
