// Start-up and asset-serving benchmark. Prints medians, not verdicts.
//
// Start-up: exec to the first contentful paint of the built page, in the
// program (build/quorvane-test, which is build/quorvane plus the test probe
// the figures are read through) and in bare_window, a few lines of WebKitGTK
// that load the same page from disk. Both are spawned by the same code with
// the same environment under one Xvfb and one private session bus, and both
// read the same thing: the engine's buffered paint timing entry, turned into
// wall-clock time through performance.timeOrigin and compared with the
// wall-clock stamp taken here just before exec (first_paint.js).
//
// Serving: the largest script of ui/dist fetched by the page itself, through
// the app scheme in the program and from a file URL in the bare window
// (fetch_timing.js). Fetching from disk through the same engine is the fair
// comparison: both pay the engine's loader, and the difference is what the
// scheme handler costs. A plain read in Node is printed for reference only.
//
// Page load: navigation start to the main menu's first interactive paint, in
// separate starts of both windows (menu_paint.js). The watcher goes into the
// page's document before the page boots: in the bare window as soon as the
// load is committed, in the program as soon as the probe finds the embedded
// page's document. The time is the page's own performance.now(), which counts
// from its navigation start, so process start-up is not in this figure.
//
// Usage: tests/bench/startup [--runs N]   (N >= 10; BUILD_DIR picks the build)

import { spawn } from "node:child_process";
import { once } from "node:events";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";

import { makeHome, startDisplay } from "../e2e/lib/window.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, "../..");
const buildDir = path.resolve(repoRoot, process.env.BUILD_DIR ?? "build");
const program = path.join(buildDir, "quorvane-test");
const bareWindow = path.join(buildDir, "bare_window");
const dist = path.join(repoRoot, "ui", "dist");

const firstPaintScript = readFileSync(path.join(here, "first_paint.js"), "utf8");
const fetchTimingScript = readFileSync(path.join(here, "fetch_timing.js"), "utf8");
const menuPaintScript = readFileSync(path.join(here, "menu_paint.js"), "utf8");

// Ten runs is the least that gives a steady median on a loaded machine.
const MIN_RUNS = 10;
// One fetch of a 200 kB script takes about a millisecond, the resolution of
// the page's clock, so fetches are timed in rounds of ten.
const FETCH_ROUNDS = 15;
const FETCHES_PER_ROUND = 10;
// A start that takes longer than this is broken, not slow.
const RUN_TIMEOUT_MS = 60000;
// How often the program is asked whether the embedded page's document exists
// yet. The page takes tens of milliseconds from there to boot, so this finds
// it in time; each question is one line on the probe and a comparison in
// the page, small beside the start it waits for.
const DOCUMENT_POLL_MS = 5;
// A page-load start whose watcher came in after the menu was up tells
// nothing and is started again; this many in a row means the watcher cannot
// be put in early enough on this machine, and the figure is not printed.
const MAX_LATE_STARTS = 3;

// Every process this script starts carries this mark in its environment, and
// so do the services the private bus activates for them; at the end any
// marked process still alive is ended by its pid.
const mark = `${process.pid}-${Math.random().toString(36).slice(2)}`;

function parseRuns(argv) {
  const at = argv.indexOf("--runs");
  if (at === -1) return MIN_RUNS;
  const runs = Number(argv[at + 1]);
  if (!Number.isInteger(runs) || runs < MIN_RUNS) {
    throw new Error(`--runs takes a whole number of at least ${MIN_RUNS}`);
  }
  return runs;
}

/** Wall-clock milliseconds since the epoch, to a microsecond. */
function wallClockMs() {
  return performance.timeOrigin + performance.now();
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The largest file in `dir` whose name matches `pattern`. */
function largest(dir, pattern) {
  const files = readdirSync(dir)
    .filter((name) => pattern.test(name))
    .map((name) => ({ name, size: statSync(path.join(dir, name)).size }))
    .sort((a, b) => b.size - a.size);
  if (files.length === 0) throw new Error(`${dir} has no file matching ${pattern}`);
  return files[0];
}

/**
 * The built page as the bare window loads it: the same files, linked, under
 * an index.html and style sheets whose root-relative asset paths are made
 * relative. From a file URL "/assets/..." would name the root of the file
 * system; in the program it names the root of the app origin. Without this
 * the bare window would lay the menu out without its fonts and pictures.
 * Paths inside scripts stay as built (their bytes are what the serving figure
 * fetches), so the wordmark picture and the sounds do not load there.
 */
function makeDiskPage() {
  const root = mkdtempSync(path.join(os.tmpdir(), "quorvane-bench-page-"));
  for (const name of readdirSync(dist)) {
    if (name !== "index.html" && name !== "assets") {
      symlinkSync(path.join(dist, name), path.join(root, name));
    }
  }
  mkdirSync(path.join(root, "assets"));
  for (const name of readdirSync(path.join(dist, "assets"))) {
    const from = path.join(dist, "assets", name);
    if (!name.endsWith(".css")) {
      symlinkSync(from, path.join(root, "assets", name));
      continue;
    }
    // A style sheet sits one folder below the root, and its URLs resolve
    // against its own address.
    const css = readFileSync(from, "utf8").replace(/url\(\s*(["']?)\/(?!\/)/g, "url($1../");
    writeFileSync(path.join(root, "assets", name), css);
  }
  const html = readFileSync(path.join(dist, "index.html"), "utf8").replace(
    /(src|href)="\/(?!\/)/g,
    '$1="./',
  );
  writeFileSync(path.join(root, "index.html"), html);
  return {
    url: pathToFileURL(path.join(root, "index.html")).href,
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}

/** Processes alive with this run's mark, other than zombies. */
function markedProcesses() {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = readFileSync(`/proc/${entry}/environ`, "latin1").split("\0");
      if (!environ.includes(`QUORVANE_BENCH_RUN=${mark}`)) continue;
      const state = readFileSync(`/proc/${entry}/stat`, "latin1").replace(/^.*\) /, "")[0];
      if (state === "Z") continue;
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, "latin1").replaceAll("\0", " ").trim();
      found.push({ pid: Number(entry), cmdline });
    } catch {
      // The process ended while being read, or is not ours to read.
    }
  }
  return found;
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
  await once(child, "exit");
  clearTimeout(timer);
}

/**
 * Waits until no web engine process of an ended window is left, so one
 * run's shutdown does not eat into the next run's start.
 */
async function settle() {
  const deadline = Date.now() + 5000;
  while (markedProcesses().some((p) => p.cmdline.includes("webkit2gtk-4.1/WebKit"))) {
    if (Date.now() > deadline) break;
    await sleep(20);
  }
}

/** A private session bus, with the run's home and mark in its environment. */
async function startBus(home) {
  const child = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env: { PATH: process.env.PATH, ...home.env, QUORVANE_BENCH_RUN: mark },
    stdio: ["ignore", "pipe", "ignore"],
  });
  const rl = readline.createInterface({ input: child.stdout });
  const [address] = await once(rl, "line");
  rl.close();
  return { address: address.trim(), stop: () => stopProcess(child) };
}

class Session {
  constructor(display, bus, home) {
    this.display = display;
    this.bus = bus;
    this.home = home;
  }

  /**
   * Spawns a window program; both programs go through here so they start
   * from the same environment. Returns the child, its output and its exit.
   */
  spawnWindow(file, args, env) {
    const child = spawn(file, args, {
      cwd: this.home.root,
      env: {
        PATH: process.env.PATH,
        DISPLAY: this.display.display,
        DBUS_SESSION_BUS_ADDRESS: this.bus.address,
        ...this.home.env,
        QUORVANE_BENCH_RUN: mark,
        ...env,
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    const output = { stdout: "", stderr: "" };
    child.stdout.on("data", (d) => (output.stdout += d));
    child.stderr.on("data", (d) => (output.stderr += d));
    // A program that cannot be started (a build replacing it, say) reports
    // an error instead of an exit, and must end the run like any failure
    // rather than take the whole script down before it cleans up.
    const exited = new Promise((resolve) => {
      child.once("exit", (code, signal) => resolve(code ?? signal));
      child.once("error", (error) => resolve(error.message));
    });
    return { child, output, exited };
  }

  /** One start of the bare window; with `fetch`, also its serving figures. */
  async bare(page, fetch) {
    const args = [page.url];
    if (fetch) args.push(fetch.path, String(FETCH_ROUNDS), String(FETCHES_PER_ROUND));
    const stamp = wallClockMs();
    const run = this.spawnWindow(bareWindow, args, { QUORVANE_BENCH_EXEC_MS: stamp.toFixed(3) });
    try {
      const status = await withTimeout(run.exited, "the bare window");
      if (status !== 0)
        throw new Error(`the bare window ended with ${status}: ${run.output.stderr}`);
      const paint = /^first-paint (\S+)$/m.exec(run.output.stdout);
      if (!paint) throw new Error(`the bare window printed no first paint: ${run.output.stdout}`);
      const served = /^fetch (.+)$/m.exec(run.output.stdout);
      return { startup: Number(paint[1]), fetch: served ? JSON.parse(served[1]) : null };
    } finally {
      await stopProcess(run.child);
      await settle();
    }
  }

  /** One page-load start of the bare window: menu_paint.js's answer. */
  async bareMenuPaint(page) {
    const run = this.spawnWindow(bareWindow, ["--menu-paint", page.url], {});
    try {
      const status = await withTimeout(run.exited, "the bare window");
      if (status !== 0)
        throw new Error(`the bare window ended with ${status}: ${run.output.stderr}`);
      const answer = /^menu-paint (.+)$/m.exec(run.output.stdout);
      if (!answer) throw new Error(`the bare window printed no menu paint: ${run.output.stdout}`);
      return JSON.parse(answer[1]);
    } finally {
      await stopProcess(run.child);
      await settle();
    }
  }

  /** One page-load start of the program: menu_paint.js's answer. */
  async programMenuPaint() {
    const probePath = path.join(
      this.home.root,
      `probe-${Math.random().toString(36).slice(2)}.sock`,
    );
    const run = this.spawnWindow(program, [], { QUORVANE_TEST_PROBE: probePath });
    let probe;
    try {
      probe = await withTimeout(connectProbe(probePath, run.child), "the test probe");
      // Each question either finds a document that is not the embedded page
      // yet and answers null at once, or finds the page's document and runs
      // the watcher there, answering when the menu has painted. The watcher's
      // own failure comes back as a value, so that a failed evaluation can
      // only mean one lost between documents, which is asked again.
      const call = `if (location.protocol !== "quorvane:") return null;
try {
  return await (async () => {\n${menuPaintScript}\n})();
} catch (error) {
  return { error: String(error) };
}`;
      const answer = await withTimeout(
        (async () => {
          for (;;) {
            if (run.child.exitCode !== null) {
              throw new Error(`the program ended with ${run.child.exitCode}`);
            }
            const value = await probe.eval(call).catch(() => null);
            if (value !== null) return value;
            await sleep(DOCUMENT_POLL_MS);
          }
        })(),
        "the main menu",
      );
      if (answer.error) throw new Error(`the program's page: ${answer.error}`);
      return answer;
    } catch (error) {
      throw new Error(`${error.message}\n${run.output.stderr}`);
    } finally {
      probe?.close();
      await stopProcess(run.child);
      await settle();
    }
  }

  /** One start of the program; with `fetch`, also its serving figures. */
  async program(fetch) {
    const probePath = path.join(
      this.home.root,
      `probe-${Math.random().toString(36).slice(2)}.sock`,
    );
    const stamp = wallClockMs();
    const run = this.spawnWindow(program, [], { QUORVANE_TEST_PROBE: probePath });
    let probe;
    try {
      probe = await withTimeout(connectProbe(probePath, run.child), "the test probe");
      // The paint entry belongs to the embedded page's document, so ask only
      // once that document is the one in the window.
      await withTimeout(
        probe.waitFor(
          'return location.protocol === "quorvane:" && document.readyState === "complete";',
        ),
        "the embedded page",
      );
      const painted = await withTimeout(probe.eval(firstPaintScript), "the first paint");
      let served = null;
      if (fetch) {
        // The same body as in the bare window, its arguments passed as JSON.
        const call = `return await (async (path, rounds, perRound) => {\n${fetchTimingScript}\n})(${[
          fetch.path,
          FETCH_ROUNDS,
          FETCHES_PER_ROUND,
        ]
          .map((v) => JSON.stringify(v))
          .join(", ")});`;
        served = await withTimeout(probe.eval(call), "the fetches");
      }
      return { startup: painted - stamp, fetch: served };
    } catch (error) {
      throw new Error(`${error.message}\n${run.output.stderr}`);
    } finally {
      probe?.close();
      await stopProcess(run.child);
      await settle();
    }
  }
}

function withTimeout(promise, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(
        () => reject(new Error(`${what} took over ${RUN_TIMEOUT_MS} ms`)),
        RUN_TIMEOUT_MS,
      );
    }),
  ]).finally(() => clearTimeout(timer));
}

/** The client side of the program's test probe: one JSON line each way. */
class Probe {
  constructor(socket) {
    this.socket = socket;
    this.queue = [];
    readline
      .createInterface({ input: socket })
      .on("line", (line) => this.queue.shift()?.(JSON.parse(line)));
    socket.on("close", () => {
      for (const waiter of this.queue.splice(0))
        waiter({ ok: false, error: "the program closed the probe" });
    });
    socket.on("error", () => {});
  }

  eval(script) {
    return new Promise((resolve, reject) => {
      this.queue.push((answer) =>
        answer.ok ? resolve(answer.value) : reject(new Error(answer.error)),
      );
      this.socket.write(JSON.stringify({ op: "eval", window: "main", script }) + "\n");
    });
  }

  async waitFor(script) {
    for (;;) {
      try {
        if (await this.eval(script)) return;
      } catch {
        // The window may still be between documents; ask again.
      }
      // Asked rarely enough not to slow the start it is waiting for.
      await sleep(100);
    }
  }

  close() {
    this.socket.destroy();
  }
}

async function connectProbe(file, child) {
  for (;;) {
    if (child.exitCode !== null) throw new Error(`the program ended with ${child.exitCode}`);
    if (existsSync(file)) {
      try {
        const socket = net.createConnection(file);
        await once(socket, "connect");
        return new Probe(socket);
      } catch {
        // The socket file exists before the listener accepts; try again.
      }
    }
    await sleep(20);
  }
}

function diskReadMs(file) {
  const times = [];
  for (let i = 0; i < FETCH_ROUNDS * FETCHES_PER_ROUND; i++) {
    const start = performance.now();
    readFileSync(file);
    times.push(performance.now() - start);
  }
  return median(times);
}

const ms = (v) => `${v.toFixed(1)} ms`;
const goal = (ratio, limit) => `(goal <= ${limit}: ${ratio <= limit ? "met" : "not met"})`;

async function main() {
  const runs = parseRuns(process.argv.slice(2));
  for (const file of [program, bareWindow, path.join(dist, "index.html")]) {
    if (!existsSync(file)) throw new Error(`${file} is missing; run "make build" first`);
  }
  const script = largest(path.join(dist, "assets"), /\.js$/);
  const bundle = largest(path.join(dist, "assets"), /^index-.*\.js$/);
  const fetch = { path: `assets/${script.name}` };

  const cleanups = [];
  const cleanup = async () => {
    for (const step of cleanups.splice(0).reverse()) await step();
    const left = markedProcesses();
    for (const p of left) process.kill(p.pid, "SIGTERM");
    await sleep(left.length ? 1000 : 0);
    for (const p of markedProcesses()) process.kill(p.pid, "SIGKILL");
  };
  const interrupted = async () => {
    await cleanup();
    process.exit(130);
  };
  process.once("SIGINT", interrupted);
  process.once("SIGTERM", interrupted);

  try {
    const home = makeHome();
    cleanups.push(home.remove);
    const page = makeDiskPage();
    cleanups.push(page.remove);
    const display = await startDisplay();
    cleanups.push(display.stop);
    const bus = await startBus(home);
    cleanups.push(bus.stop);
    const session = new Session(display, bus, home);

    // One start of each first, not counted: it fills the page cache and
    // the fontconfig and engine caches that every later start finds warm.
    process.stderr.write(`warming up, then ${runs} starts of each window `);
    await session.bare(page);
    await session.program();
    const bare = [];
    const real = [];
    for (let i = 0; i < runs; i++) {
      // Alternating which goes first spreads any drift of the machine over both.
      if (i % 2 === 0) {
        bare.push((await session.bare(page)).startup);
        real.push((await session.program()).startup);
      } else {
        real.push((await session.program()).startup);
        bare.push((await session.bare(page)).startup);
      }
      process.stderr.write(".");
    }
    process.stderr.write(" page load ");
    const menuPaint = async (start) => {
      for (let late = 0; late < MAX_LATE_STARTS; late++) {
        const answer = await start();
        if (!answer.late) return answer;
      }
      throw new Error(
        `the menu watcher came in after the menu was up in ${MAX_LATE_STARTS} starts in a row`,
      );
    };
    const bareLoad = [];
    const realLoad = [];
    for (let i = 0; i < runs; i++) {
      if (i % 2 === 0) {
        bareLoad.push(await menuPaint(() => session.bareMenuPaint(page)));
        realLoad.push(await menuPaint(() => session.programMenuPaint()));
      } else {
        realLoad.push(await menuPaint(() => session.programMenuPaint()));
        bareLoad.push(await menuPaint(() => session.bareMenuPaint(page)));
      }
      process.stderr.write(".");
    }
    process.stderr.write(" serving ");
    const disk = (await session.bare(page, fetch)).fetch;
    const scheme = (await session.program(fetch)).fetch;
    process.stderr.write("done\n");
    for (const served of [disk, scheme]) {
      if (served.bytes !== script.size) {
        throw new Error(`${served.url} gave ${served.bytes} bytes, the file has ${script.size}`);
      }
    }

    const bareMs = median(bare);
    const realMs = median(real);
    const diskMs = median(disk.perFetch);
    const schemeMs = median(scheme.perFetch);
    const gzip = gzipSync(readFileSync(path.join(dist, "assets", bundle.name)), {
      level: 9,
    }).length;
    const startupRatio = realMs / bareMs;
    const servingRatio = schemeMs / diskMs;
    const range = (v) => `(min ${ms(Math.min(...v))}, max ${ms(Math.max(...v))})`;
    const row = (label, value, note = "") =>
      console.log(`  ${label.padEnd(42)}${value.padStart(9)}  ${note}`.trimEnd());
    const readMs = diskReadMs(path.join(dist, "assets", script.name));
    console.log(`Start-up, exec to first contentful paint, median of ${runs} runs:`);
    row("bare WebKitGTK window, page from disk", ms(bareMs), range(bare));
    row(`${path.relative(repoRoot, program)}, embedded page`, ms(realMs), range(real));
    row("ratio program/bare", startupRatio.toFixed(2), goal(startupRatio, 1.15));
    const bareMenu = bareLoad.map((a) => a.menuMs);
    const realMenu = realLoad.map((a) => a.menuMs);
    const bareMenuMs = median(bareMenu);
    const realMenuMs = median(realMenu);
    console.log(
      `Page load, navigation start to the main menu's first interactive paint, median of ${runs} runs:`,
    );
    row("bare WebKitGTK window, page from disk", ms(bareMenuMs), range(bareMenu));
    row(`${path.relative(repoRoot, program)}, embedded page`, ms(realMenuMs), range(realMenu));
    row("ratio program/bare", (realMenuMs / bareMenuMs).toFixed(2));
    const margin = (loads) => median(loads.map((a) => a.menuMs - a.installedMs));
    // Shows how early the watcher was in; a start where it came too late
    // was started again and is not among these.
    row(
      "watcher in before the menu, bare/program",
      `${margin(bareLoad).toFixed(0)}/${margin(realLoad).toFixed(0)} ms`,
      "(median)",
    );
    console.log(
      `Serving ${script.name} (${script.size} bytes), one fetch from the page, median of ${FETCH_ROUNDS} rounds of ${FETCHES_PER_ROUND}:`,
    );
    row("file URL in the bare window", ms(diskMs));
    row("app scheme in the program", ms(schemeMs));
    row("ratio scheme/disk", servingRatio.toFixed(2), goal(servingRatio, 2));
    row("for reference, readFileSync in Node", `${readMs.toFixed(2)} ms`);
    console.log(
      `Main bundle ${bundle.name}: ${bundle.size} bytes, ${gzip} bytes gzipped (level 9)`,
    );
  } finally {
    await cleanup();
  }
}

main().catch((error) => {
  console.error(`bench: ${error.stack ?? error.message}`);
  process.exitCode = 1;
});
