// The shell's memory over a long stream of events to the page. A video
// session in the window sends the page about 70 events a second of about
// 1.7 KB each (the peer connections' events); this script sends the same
// stream through app::emit_to for five minutes and samples the program's
// resident memory every 10 s. Prints figures, not verdicts: the growth per
// minute and the last sample against the first after the warm-up.
//
//   node tests/bench/event-memory.mjs [minutes]
//
// The real program (build/quorvane-test) runs on a private X display with
// its test probe; as root the script re-runs itself in a network namespace
// of its own.

import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { runBench } from "./lib/robotVideo.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";

const self = fileURLToPath(import.meta.url);
const minutes = Number(process.argv[2] ?? 5);
const EVENTS_PER_SECOND = 70;
const PAYLOAD_BYTES = 1700;
const SAMPLE_SECONDS = 10;
// The first minute brings the allocator and the engine's buffers to their
// working size; growth is measured after it.
const WARM_UP_SECONDS = 60;

function rss(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]) * 1024;
}

const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;

async function main() {
  const desktop = await startDesktop();
  const { app } = desktop;
  try {
    const payload = { kind: "rtc", data: "x".repeat(PAYLOAD_BYTES) };
    await app.probe.eval(`window.__benchEvents = 0;
      document.addEventListener("quorvane:event", () => window.__benchEvents++);`);
    const total = Math.round(minutes * 60);
    const samples = [];
    const started = Date.now();
    let sent = 0;
    for (let second = 1; second <= total; second++) {
      // Ten bursts a second, as a video session's events come in bunches.
      for (let burst = 0; burst < 10; burst++) {
        await app.probe.emit("bench-rtc", payload, EVENTS_PER_SECOND / 10);
        sent += EVENTS_PER_SECOND / 10;
        const due = started + second * 1000 - 1000 + (burst + 1) * 100;
        await new Promise((r) => setTimeout(r, Math.max(0, due - Date.now())));
      }
      if (second % SAMPLE_SECONDS === 0) {
        const bytes = rss(app.child.pid);
        samples.push({ second, bytes });
        console.log(
          `  ${String(second).padStart(4)} s  ${mb(bytes)}  (${sent} events)`,
        );
      }
    }
    const received = await app.probe.eval("return window.__benchEvents");
    const counted = samples.filter((s) => s.second >= WARM_UP_SECONDS);
    const first = counted[0];
    const last = counted.at(-1);
    const perMinute =
      ((last.bytes - first.bytes) / (last.second - first.second)) * 60;
    console.log(
      `event memory: ${sent} events sent, ${received} received by the page`,
    );
    console.log(
      `  resident after warm-up: ${mb(first.bytes)}, at the end: ${mb(last.bytes)}`,
    );
    console.log(
      `  growth: ${mb(perMinute)} per minute; end/start ratio ${(last.bytes / first.bytes).toFixed(3)}`,
    );
    console.log(
      `  (a shell that kept each event would grow by ${mb(EVENTS_PER_SECOND * 60 * PAYLOAD_BYTES)} per minute)`,
    );
  } finally {
    await desktop.stop();
  }
}

await runBench(self, main);
