// Reloads the program window's page again and again while the robot's video
// and audio play, with the program and busy loops of this script's own
// sharing two cores, as on a small loaded machine: a page reload then tears
// the web engine's media down while its streaming threads are starved. Each
// round reloads at a different moment of the page's traffic (every third
// round twice, the second time from the menu with its music), opens the
// control screen and waits for the robot's picture. A reload that leaves the
// window without an answer ends the run with every thread of the program's
// processes written to a file beside the figures. Prints the rounds, the
// hangs, how many rounds showed no picture within the wait, and the time to
// the picture's median, 90th percentile and highest: figures, not verdicts.
//
//   node tests/bench/reload-stress.mjs [rounds] [--cpus 0,1] [--busy 3] [--dumps DIR]
//
// The stand-ins run on the local profile's ports, outside the pinned cores;
// as root the script re-runs itself in a network namespace of its own.

import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startServices } from "../../testing/services.mjs";
import { videoShown } from "../e2e/lib/reconnect.mjs";
import { openControlFromMenu, signInByStorage } from "../e2e/lib/signedIn.mjs";
import { repoRoot } from "../e2e/lib/paths.mjs";
import { bootTimeout, startDesktop, track } from "../e2e/lib/window.mjs";
import { percentile } from "./lib/figures.mjs";
import { pinnedProgram, runBench } from "./lib/robotVideo.mjs";

const self = fileURLToPath(import.meta.url);
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at < 0 ? fallback : args[at + 1];
};
const rounds = Number(args.find((a, i) => /^\d+$/.test(a) && !args[i - 1]?.startsWith("--")) ?? 40);
const cpus = option("--cpus", "0,1");
const busy = Number(option("--busy", "3"));
const dumps = path.resolve(option("--dumps", path.join(tmpdir(), "reload-stress-dumps")));
if (!(rounds > 0)) throw new Error("the rounds must be a whole number above zero");
if (!/^\d+(,\d+)*$/.test(cpus ?? "")) throw new Error("--cpus needs a list such as 0,1");
if (!Number.isInteger(busy) || busy < 0) throw new Error("--busy needs a whole number");
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));

// A round whose picture has not come after this long counts as one without
// a picture, and the next round starts (the end-to-end test waits as long).
const PICTURE_WAIT_MS = 90_000;

// Keeps what the page says on its console (its media code's warnings among
// it), so that a round without a picture can tell where the picture stopped.
const LISTEN = `window.__said = [];
  for (const level of ["error", "warn", "info", "log"]) {
    const original = console[level];
    console[level] = (...parts) => {
      window.__said.push(level + ": " + parts.map(String).join(" ").slice(0, 300));
      if (window.__said.length > 100) window.__said.shift();
      original.apply(console, parts);
    };
  }
  return true;`;

// The element and its tracks, and what the page said, for a round without a
// picture.
const DESCRIBE = `const v = document.querySelector("video.rc-video-p4");
  const tracks = v?.srcObject?.getTracks?.() ?? [];
  return JSON.stringify({
    element: v ? { readyState: v.readyState, paused: v.paused, width: v.videoWidth } : null,
    tracks: tracks.map((t) => t.kind + ":" + t.readyState + (t.muted ? ":muted" : "")),
    said: (window.__said ?? []).slice(-30),
  }, null, 1);`;

const UNMUTE = `const v = document.querySelector("video.rc-video-p4");
  if (v) { v.muted = false; await v.play().catch(() => undefined); }
  return true;`;

/** Starts `count` busy loops pinned to `cpus`; returns their processes. */
function startBusyLoops(count) {
  // Tracked, so that an interrupted run ends them too.
  return Array.from({ length: count }, () =>
    track(spawn("taskset", ["-c", cpus, process.execPath, "-e", "for (;;) {}"], { stdio: "ignore" })),
  );
}

function stopBusyLoops(loops) {
  for (const loop of loops) if (loop.exitCode === null) loop.kill("SIGKILL");
}

/** The ids of `pid`'s child processes. */
function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean);
  } catch {
    return [];
  }
}

/**
 * Writes every thread's stack of the program and its children into `dumps`,
 * and returns the files written.
 */
function dumpThreads(pid) {
  mkdirSync(dumps, { recursive: true });
  const written = [];
  for (const each of [String(pid), ...childrenOf(pid)]) {
    const stack = spawnSync("gdb", ["-p", each, "-batch", "-nx", "-ex", "thread apply all bt"], {
      encoding: "utf8",
      timeout: 120_000,
      maxBuffer: 256 * 1024 * 1024,
    });
    let name = "gone";
    try {
      name = readFileSync(`/proc/${each}/comm`, "utf8").trim();
    } catch {
      // ended meanwhile
    }
    const file = path.join(dumps, `${name}-${each}.txt`);
    writeFileSync(file, stack.stdout ?? String(stack.error));
    written.push(file);
  }
  return written;
}

/** Reloads the page; resolves false when the window stopped answering. */
async function reload(probe) {
  try {
    await probe.eval(`window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
    await probe.waitFor(
      `return window.__beforeReload !== true
        && performance.getEntriesByType("navigation")[0]?.type === "reload"
        && document.documentElement.dataset.booted === "1";`,
      { timeout: bootTimeout },
    );
    return true;
  } catch (error) {
    if (/no answer|timed out/.test(String(error))) return false;
    throw error;
  }
}

async function main() {
  const dir = mkdtempSync(path.join(tmpdir(), "reload-stress-"));
  const services = await startServices(deployment, { demo: true });
  let desktop = null;
  let loops = [];
  const times = [];
  let noPicture = 0;
  let hung = null;
  let done = 0;
  try {
    desktop = await startDesktop({ audio: true, program: pinnedProgram(dir, cpus) });
    const { probe, child } = desktop.app;
    await signInByStorage(probe);
    await openControlFromMenu(probe);
    await probe.waitFor(videoShown, { timeout: PICTURE_WAIT_MS });
    loops = startBusyLoops(busy);
    for (let round = 1; round <= rounds && hung === null; round += 1) {
      await probe.eval(UNMUTE).catch(() => undefined);
      // Reloads fall at different moments of the page's traffic.
      await new Promise((resolve) => setTimeout(resolve, Math.random() * 3000));
      const twice = round % 3 === 0;
      for (let n = 0; n < (twice ? 2 : 1) && hung === null; n += 1) {
        if (!(await reload(probe))) hung = round;
      }
      if (hung !== null) break;
      const reloaded = Date.now();
      await probe.eval(LISTEN).catch(() => undefined);
      await openControlFromMenu(probe);
      const shown = await probe
        .waitFor(videoShown, { timeout: PICTURE_WAIT_MS })
        .then(() => true)
        .catch(() => false);
      if (shown) times.push(Date.now() - reloaded);
      else {
        noPicture += 1;
        // What the program and its page said meanwhile tells where the
        // picture stopped.
        const said = desktop.app.output.stderr
          .split("\n")
          .filter((line) => line.trim() !== "" && !line.includes("automatic-eos"))
          .slice(-25)
          .join("\n    ");
        const page = await probe.eval(DESCRIBE).catch((error) => String(error));
        console.log(`round ${round}: no picture; the program's last output:\n    ${said}\n  the page: ${page}`);
      }
      if (child.exitCode !== null) throw new Error(`the program ended in round ${round}`);
      done = round;
      console.log(`round ${round}: ${shown ? `picture after ${Date.now() - reloaded} ms` : "no picture"}`);
    }
    if (hung !== null) {
      console.log(`round ${hung}: the window stopped answering; writing every thread to ${dumps}`);
      for (const file of dumpThreads(child.pid)) console.log(`  ${file}`);
    }
  } finally {
    stopBusyLoops(loops);
    await desktop?.stop();
    await services.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  const sorted = [...times].sort((a, b) => a - b);
  const ms = (v) => (v === undefined ? "-" : `${Math.round(v)} ms`);
  console.log(
    `reload stress: ${done} rounds done of ${rounds}, program and ${busy} busy loops on cores ${cpus}`,
  );
  console.log(`  hangs: ${hung === null ? 0 : 1}, rounds without a picture in ${PICTURE_WAIT_MS / 1000} s: ${noPicture}`);
  console.log(
    `  reload to picture: median ${ms(percentile(sorted, 50))}, 90th ${ms(percentile(sorted, 90))}, highest ${ms(Math.max(...times, 0))}`,
  );
  if (hung !== null) process.exitCode = 1;
}

await runBench(self, main);
