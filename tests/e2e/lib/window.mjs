// Runs the real program window for tests: a private X display (Xvfb), a
// private session bus, temporary XDG folders, and the test probe through
// which a test evaluates script in a window, lists windows and takes
// screenshots. Everything started here is stopped by the test that started it;
// a test process that is interrupted or ends early still ends every process
// and removes every folder started here (see `leftovers`).

import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import {
  cpSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  rmSync,
} from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

import { repoRoot } from "./paths.mjs";

// QUORVANE_TEST_PROGRAM names another build of it, such as the sanitizer build.
export const programUnderTest =
  process.env.QUORVANE_TEST_PROGRAM ||
  path.join(repoRoot, "build", "quorvane-test");

// The sanitizers' settings reach the program, so that a sanitized run reports
// where its runner looks.
const sanitizerEnv = Object.fromEntries(
  ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"]
    .filter((name) => process.env[name] !== undefined)
    .map((name) => [name, process.env[name]]),
);

// A run of the address-sanitizer build: its quarantine keeps freed memory
// from reuse, so the program's resident size tells nothing of what it keeps.
export const addressSanitized = "ASAN_OPTIONS" in sanitizerEnv;

// What this process started and has not yet taken down. On exit, or on an
// interrupting signal, what is left is ended at once: a run stopped with
// Ctrl-C or by a time-out leaves no display, bus or program behind, and no
// temporary home.
const leftovers = { children: new Set(), folders: new Set() };

/** Marks `child` as started here, so that an interrupted test still ends it. */
export function track(child) {
  leftovers.children.add(child);
  child.once("exit", () => leftovers.children.delete(child));
  return child;
}

function clearLeftovers() {
  for (const child of leftovers.children) {
    try {
      child.kill("SIGKILL");
    } catch {
      // Gone already.
    }
  }
  leftovers.children.clear();
  for (const folder of leftovers.folders)
    rmSync(folder, { recursive: true, force: true });
  leftovers.folders.clear();
}

process.once("exit", clearLeftovers);
for (const [signal, number] of [
  ["SIGINT", 2],
  ["SIGTERM", 15],
  ["SIGHUP", 1],
]) {
  process.once(signal, () => {
    clearLeftovers();
    process.exit(128 + number);
  });
}

/**
 * The first line `child` writes to `stream`; rejects when the stream ends or
 * the process exits first, or after `timeout` ms, naming `what` it waited for.
 */
function firstLine(stream, child, what, timeout = 20000) {
  return new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: stream });
    rl.on("error", () => {});
    const done = (settle, value) => {
      clearTimeout(timer);
      rl.close();
      child.off("exit", onExit);
      settle(value);
    };
    const onExit = (code, signal) =>
      done(reject, new Error(`${what}: exited with ${code ?? signal}`));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      done(reject, new Error(`${what}: no answer in ${timeout} ms`));
    }, timeout);
    rl.once("line", (line) => done(resolve, line.trim()));
    child.once("exit", onExit);
    stream.once("error", (error) => done(reject, error));
    stream.once("end", () =>
      done(reject, new Error(`${what}: output ended before a line`)),
    );
  });
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, "exit");
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
  await exited;
  clearTimeout(timer);
}

/**
 * A private X server, its screen `width` x `height` (the window's own size
 * unless a bench needs room beside it); `display` is ":N".
 */
export async function startDisplay({ width = 1280, height = 800 } = {}) {
  const child = track(
    spawn(
      "Xvfb",
      [
        "-displayfd",
        "3",
        "-screen",
        "0",
        `${width}x${height}x24`,
        "-nolisten",
        "tcp",
        "-noreset",
      ],
      {
        stdio: ["ignore", "ignore", "ignore", "pipe"],
      },
    ),
  );
  try {
    const number = await firstLine(
      child.stdio[3],
      child,
      "Xvfb to name its display",
    );
    return { display: `:${number}`, stop: () => stopProcess(child) };
  } catch (error) {
    await stopProcess(child);
    throw error;
  }
}

/**
 * A private session bus; `address` goes into DBUS_SESSION_BUS_ADDRESS. The
 * services it starts on demand (the accessibility bus among them) run with
 * a temporary home of the bus's own and `display`, so their sockets and
 * files lie in the test's folders, never in the user's; `stop` removes them.
 */
export async function startBus({ display } = {}) {
  const home = makeHome();
  const child = track(
    spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
      env: {
        PATH: process.env.PATH,
        ...home.env,
        ...(display ? { DISPLAY: display } : {}),
      },
      stdio: ["ignore", "pipe", "ignore"],
    }),
  );
  const stop = async () => {
    await stopProcess(child);
    home.remove();
  };
  try {
    mkdirSync(home.env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
    const address = await firstLine(
      child.stdout,
      child,
      "the session bus to give its address",
    );
    return { address, env: home.env, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/**
 * A private sound server for `home`: PulseAudio playing into a null sink,
 * its socket in the home's runtime folder. The web engine's audio stays
 * suspended without a server, so only tests that listen to sound start one;
 * `env` goes to the program so it finds this server and no other.
 */
export async function startSoundServer(home, { timeout = 10000 } = {}) {
  const runtime = home.env.XDG_RUNTIME_DIR;
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const socket = path.join(runtime, "pulse", "native");
  const child = track(
    spawn(
      "pulseaudio",
      [
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--disable-shm=true",
        "--use-pid-file=false",
        "-L",
        "module-null-sink sink_name=quorvane_null",
        "-L",
        `module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
      ],
      {
        env: { PATH: process.env.PATH, ...home.env },
        stdio: ["ignore", "ignore", "pipe"],
      },
    ),
  );
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  const server = {
    env: { PULSE_SERVER: `unix:${socket}`, XDG_RUNTIME_DIR: runtime },
    stop: () => stopProcess(child),
  };
  const deadline = Date.now() + timeout;
  while (!existsSync(socket)) {
    if (child.exitCode !== null || Date.now() > deadline) {
      await server.stop();
      throw new Error(`the sound server did not come up: ${errors}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return server;
}

/**
 * Records what the sound server of `sound` plays, from its null sink's
 * monitor, and returns the loudest level of any 50 ms stretch (root mean
 * square of 16-bit samples, 0 to 32768). The recording lasts `ms`
 * milliseconds of sound, counted in the samples the recorder delivers, so
 * the time a loaded machine takes to start the recorder is not part of it;
 * a recorder that delivers nothing within `startTimeout` fails the test. With
 * `above`, the recording ends as soon as a stretch is louder than that: a
 * test that waits for a sound then waits no longer than the sound takes.
 */
export async function loudestPlayed(sound, ms, { above = Infinity, startTimeout = 20000 } = {}) {
  const rate = 8000;
  const window = rate / 20;
  const wanted = Math.ceil((rate * ms) / 1000);
  const child = spawn(
    "parec",
    [
      "-d",
      "quorvane_null.monitor",
      "--raw",
      "--format=s16le",
      `--rate=${rate}`,
      "--channels=1",
      // Small fragments: the samples come as they are played, not in
      // seconds-long blocks that would end a short recording late.
      "--latency-msec=50",
    ],
    {
      env: { PATH: process.env.PATH, ...sound.env },
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  let pending = Buffer.alloc(0);
  let samples = 0;
  let loudest = 0;
  let done;
  const finished = new Promise((resolve) => (done = resolve));
  child.stdout.on("data", (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    // Whole 50 ms stretches, measured as they arrive.
    while (pending.length >= window * 2 && samples < wanted) {
      let sum = 0;
      for (let i = 0; i < window; i++) {
        const sample = pending.readInt16LE(i * 2);
        sum += sample * sample;
      }
      loudest = Math.max(loudest, Math.sqrt(sum / window));
      samples += window;
      pending = pending.subarray(window * 2);
    }
    if (samples >= wanted || loudest > above) done();
  });
  child.once("exit", () => done());
  const startDeadline = setTimeout(() => {
    if (samples === 0) done();
  }, startTimeout);
  try {
    await finished;
  } finally {
    clearTimeout(startDeadline);
    await stopProcess(child);
  }
  if (samples === 0)
    throw new Error(`the recorder delivered no sound within ${startTimeout} ms: ${errors.trim()}`);
  return loudest;
}

// What the toolkits keep in the user's cache folder from run to run: the
// list of GStreamer's plugins, and the shaders that the software renderer
// compiled for the web engine's drawing. A fresh home has neither, so every
// window a test opens would first load and list every plugin on the machine
// and compile every shader again: about a second of a processor or more,
// each time. A user's home keeps them; so a home is made with the caches
// that an earlier home of this machine's test runs left (both check what
// they read, and list or compile again what changed or does not match), and
// a home removed leaves its caches for the next ones.
const cacheSeeds = path.join(os.tmpdir(), `quorvane-test-caches-${process.getuid?.() ?? "user"}`);
const seededCaches = ["gstreamer-1.0", "mesa_shader_cache"];

/** Copies cache folder `name` from `from` to `to` whole, replacing what `to` had, or not at all. */
function copyCache(from, to, name) {
  const source = path.join(from, name);
  if (!existsSync(source)) return;
  const partial = path.join(to, `.${name}.${process.pid}`);
  try {
    mkdirSync(to, { recursive: true });
    cpSync(source, partial, { recursive: true });
    rmSync(path.join(to, name), { recursive: true, force: true });
    renameSync(partial, path.join(to, name));
  } catch {
    // Another process put its copy there first, or the source went meanwhile.
    rmSync(partial, { recursive: true, force: true });
  }
}

/** Temporary HOME and XDG folders, removed by `remove`. */
export function makeHome() {
  const root = mkdtempSync(path.join(os.tmpdir(), "quorvane-home-"));
  const env = {
    HOME: root,
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
  };
  leftovers.folders.add(root);
  for (const name of seededCaches) copyCache(cacheSeeds, env.XDG_CACHE_HOME, name);
  return {
    root,
    env,
    remove: () => {
      for (const name of seededCaches) copyCache(env.XDG_CACHE_HOME, cacheSeeds, name);
      // A process of the program that is still ending may write a last file
      // meanwhile: the removal then tries again.
      rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
      leftovers.folders.delete(root);
    },
  };
}

/** What a probe request asked for, for messages. */
function describeRequest(message) {
  if (message.op === "eval")
    return `script in window ${message.window}: ${message.script.trim()}`;
  return `${message.op}${message.window ? ` of window ${message.window}` : ""}`;
}

/**
 * The test probe's client. Every request settles: with its answer, with an
 * error after its time-out, or with an error when the program closes the
 * probe; a request on a closed probe fails at once. Answers carry the
 * request's id, so a late answer to a request that timed out is dropped
 * rather than taken for the answer to a later one.
 */
class Probe {
  constructor(socket) {
    this.socket = socket;
    this.pending = new Map();
    this.nextId = 1;
    this.closed = null;
    /** Says what the program is doing, for a wait that ran out; set by `launch`. */
    this.describeProgram = () => "";
    const rl = readline.createInterface({ input: socket });
    rl.on("line", (line) => {
      let answer;
      try {
        answer = JSON.parse(line);
      } catch {
        return;
      }
      this.pending.get(answer.id)?.settle(answer);
    });
    socket.on("close", () => {
      this.closed ??= "the program closed the probe";
      for (const request of [...this.pending.values()]) {
        request.settle({
          ok: false,
          error: `${this.closed} before answering ${request.what}`,
        });
      }
    });
    // A program that dies with requests unread resets the connection; the
    // close that follows fails what is open, so the error itself says nothing.
    socket.on("error", () => {});
    rl.on("error", () => {});
  }

  /** Requests still open, for a report on a program that hung. */
  openRequests() {
    return [...this.pending.values()].map((r) => r.what);
  }

  /** Sends `message` and resolves with its value; rejects after `timeout` ms. */
  request(message, { timeout = 30000 } = {}) {
    const what = describeRequest(message);
    if (this.closed !== null)
      return Promise.reject(
        new Error(`${this.closed}; cannot ask for ${what}`),
      );
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () =>
          settle({ ok: false, error: `no answer in ${timeout} ms to ${what}` }),
        timeout,
      );
      const settle = (answer) => {
        clearTimeout(timer);
        this.pending.delete(id);
        if (answer.ok) resolve(answer.value);
        else reject(new Error(answer.error));
      };
      this.pending.set(id, { what, settle });
      this.socket.write(JSON.stringify({ ...message, id }) + "\n");
    });
  }

  /** Runs `script` as the body of an async function in the window's page. */
  eval(script, window = "main", options) {
    return this.request({ op: "eval", window, script }, options);
  }

  /**
   * Calls a shell command from the page the way the page's bridge does, and
   * returns the raw answer {ok, value} or {ok: false, error}.
   */
  invoke(cmd, args = {}, window = "main") {
    const call = JSON.stringify({ cmd, args });
    return this.eval(
      `const call = JSON.parse(${JSON.stringify(call)});
       const id = "probe-" + Math.random();
       return await new Promise((resolve) => {
         const timer = setTimeout(() => resolve({ ok: false, error: "no answer" }), 5000);
         document.addEventListener("quorvane:reply", function onReply(e) {
           let m;
           try { m = JSON.parse(e.detail); } catch { return; }
           if (m.id !== id) return;
           document.removeEventListener("quorvane:reply", onReply);
           clearTimeout(timer);
           resolve(m.ok ? { ok: true, value: m.value ?? null } : { ok: false, error: m.error });
         });
         document.dispatchEvent(new CustomEvent("quorvane:invoke", { detail: JSON.stringify({ id, ...call }) }));
       });`,
      window,
    );
  }

  windows() {
    return this.request({ op: "windows" });
  }

  /** Sends `event` with `payload` to the window's page `count` times through the shell. */
  emit(event, payload, count = 1, window = "main") {
    return this.request({ op: "emit", window, event, payload, count });
  }

  /** Has the engine collect the page's unreachable objects now. */
  collect(window = "main") {
    return this.request({ op: "collect", window });
  }

  snapshot(file, window = "main") {
    return this.request({ op: "snapshot", window, path: file });
  }

  /**
   * Polls `script` until it returns a truthy value, or fails after `timeout`
   * ms. The deadline holds while an evaluation is out: one that gets no
   * answer (the page is navigating, say) is given up at the deadline.
   */
  async waitFor(
    script,
    { window = "main", timeout = 15000, interval = 50 } = {},
  ) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      const left = deadline - Date.now();
      if (left <= 0 || this.closed !== null) {
        const why = this.closed ?? `timed out after ${timeout} ms`;
        const unanswered = this.closed === null && /^Error: no answer/.test(String(last));
        throw new Error(
          `${why} waiting in window ${window} for: ${script} (last: ${last})` +
            (unanswered ? this.describeProgram() : ""),
        );
      }
      try {
        // One evaluation may take at most 5 s, so that one lost to a
        // navigation is tried again while time is left.
        last = await this.eval(script, window, {
          timeout: Math.min(left, 5000),
        });
        if (last) return last;
      } catch (error) {
        last = error;
      }
      await new Promise((r) => setTimeout(r, interval));
    }
  }

  close() {
    this.closed ??= "the test closed the probe";
    this.socket.destroy();
  }
}

export async function connectProbe(file, child, timeout = 30000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(
        `the program exited with ${child.exitCode ?? child.signalCode}`,
      );
    }
    if (existsSync(file)) {
      try {
        const socket = net.createConnection(file);
        await once(socket, "connect");
        return new Probe(socket);
      } catch {
        // The socket file exists before the listener accepts; try again.
      }
    }
    if (Date.now() > deadline)
      throw new Error(`the test probe did not come up in ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * Starts the program. Returns its process, collected output, a promise of its
 * exit status and, unless `probe: false`, the connected probe.
 */
export async function launch({
  display,
  bus,
  home,
  args = [],
  env = {},
  probe = true,
  cwd,
  program = programUnderTest,
}) {
  const probePath = path.join(
    home.root,
    `probe-${Math.random().toString(36).slice(2)}.sock`,
  );
  const child = spawn(program, args, {
    cwd: cwd ?? home.root,
    env: {
      PATH: process.env.PATH,
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: bus,
      G_DEBUG: "fatal-criticals",
      ...sanitizerEnv,
      ...home.env,
      ...(probe ? { QUORVANE_TEST_PROBE: probePath } : {}),
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const output = { stdout: "", stderr: "" };
  child.stdout.on("data", (d) => (output.stdout += d));
  child.stderr.on("data", (d) => (output.stderr += d));
  const exited = new Promise((resolve) =>
    child.once("exit", (code, signal) => resolve(code ?? signal)),
  );
  const app = { child, output, exited, probe: null, probePath };
  app.stop = async () => {
    // A program stopped while the test still waits on it has hung: say on what.
    const open = app.probe?.openRequests() ?? [];
    if (
      open.length > 0 &&
      child.exitCode === null &&
      child.signalCode === null
    ) {
      console.error(
        `ending the program, which never answered:\n  ${open.join("\n  ")}`,
      );
    }
    app.probe?.close();
    // The engine's processes end after the program, on their own; until
    // they have, they may still write into the program's home.
    const helpers = childrenOf(child.pid);
    await stopProcess(child);
    await helpersEnded(helpers);
  };
  // Another build (a sanitizer build) may start several times slower.
  if (probe) {
    app.probe = await connectProbe(
      probePath,
      child,
      process.env.QUORVANE_TEST_PROGRAM ? 90000 : 30000,
    );
    app.probe.describeProgram = () => describeProgram(child, output);
  }
  return app;
}

/**
 * Resolves once every process of `pids` has ended; those still there after
 * 10 s (a sanitizer build ends slowly) are killed.
 */
async function helpersEnded(pids) {
  // An ended process whose parent has not collected it yet counts as ended.
  const alive = () =>
    pids.filter((pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        return stat[stat.lastIndexOf(")") + 2] !== "Z";
      } catch {
        return false;
      }
    });
  const deadline = Date.now() + 10_000;
  while (alive().length > 0 && Date.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 50));
  for (const pid of alive()) {
    try {
      process.kill(Number(pid), "SIGKILL");
    } catch {
      // gone meanwhile
    }
  }
  while (alive().length > 0) await new Promise((resolve) => setTimeout(resolve, 50));
}

/** The ids of `pid`'s child processes (the engine's web and network processes). */
function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8")
      .trim()
      .split(/\s+/)
      .filter(Boolean);
  } catch {
    return [];
  }
}

/**
 * What a program that stopped answering was doing: the end of its error
 * output and, where gdb is installed, where each of its processes' main
 * threads stands. A main thread that waits on a lock is shown with the
 * threads of the media engine beside it, since one of those holds the lock
 * in every such hang seen so far.
 */
function describeProgram(child, output) {
  const lines = output.stderr
    .split("\n")
    .filter((l) => !/^(ALSA lib|AL lib)/.test(l))
    .slice(-20)
    .join("\n    ");
  let report = `\n  the program's last output:\n    ${lines}`;
  for (const pid of [String(child.pid), ...childrenOf(child.pid)]) {
    const stack = spawnSync(
      "gdb",
      ["-p", pid, "-batch", "-nx", "-ex", "thread apply all bt 16"],
      { encoding: "utf8", timeout: 30000, maxBuffer: 64 * 1024 * 1024 },
    );
    if (stack.error || stack.status !== 0) continue;
    let name = pid;
    try {
      name = `${readFileSync(`/proc/${pid}/comm`, "utf8").trim()} ${pid}`;
    } catch {
      // gone meanwhile
    }
    const threads = stack.stdout
      .split(/\n(?=Thread \d+ )/)
      .filter((t) => t.startsWith("Thread "))
      .map((t) => ({
        head: t.split("\n")[0],
        frames: t.split("\n").filter((l) => /^#\d+/.test(l)),
      }));
    const main = threads.find((t) => / \(LWP (\d+)\)/.exec(t.head)?.[1] === pid) ?? threads.at(-1);
    if (main === undefined) continue;
    report += `\n  main thread of ${name}:\n    ${main.frames.join("\n    ")}`;
    if (!main.frames.some((f) => /lock_wait|futex_wait/.test(f))) continue;
    for (const thread of threads) {
      if (thread === main || !thread.frames.some((f) => /gst|Gst|Audio|audio/.test(f))) continue;
      report += `\n  ${thread.head}\n    ${thread.frames.join("\n    ")}`;
    }
  }
  return report;
}

/** Probe script that is true once the page in the window has booted. */
export const pageBooted =
  "return document.documentElement.dataset.booted === '1'";

/**
 * How long a page may take to boot: a few seconds when quiet, but a loaded
 * two-core machine has taken more than 15 s to load and run the bundle.
 */
export const bootTimeout = 60000;

/**
 * A private desktop (display, session bus, temporary home) with the program
 * started on it with `args` and `env`, resolved once its page has booted.
 * `stop` ends the program and takes the desktop down; a start that fails
 * half-way takes down what it had started before it rejects. With
 * `audio: true` the program plays into a private sound server's null sink;
 * `screen` ({ width, height }) sizes the display, which is the window's
 * own size unless given.
 */
export async function startDesktop({
  args = [],
  env = {},
  audio = false,
  program,
  screen,
} = {}) {
  const desktop = {
    display: null,
    bus: null,
    home: null,
    sound: null,
    app: null,
  };
  desktop.stop = async () => {
    await desktop.app?.stop();
    await desktop.sound?.stop();
    await desktop.bus?.stop();
    await desktop.display?.stop();
    desktop.home?.remove();
  };
  try {
    desktop.display = await startDisplay(screen);
    desktop.bus = await startBus({ display: desktop.display.display });
    desktop.home = makeHome();
    if (audio) desktop.sound = await startSoundServer(desktop.home);
    desktop.app = await launch({
      display: desktop.display.display,
      bus: desktop.bus.address,
      home: desktop.home,
      args,
      env: { ...desktop.sound?.env, ...env },
      program,
    });
    await desktop.app.probe.waitFor(pageBooted, { timeout: bootTimeout });
  } catch (error) {
    await desktop.stop();
    throw error;
  }
  return desktop;
}

/** Waits until `predicate()` holds, polling; for output that arrives later. */
export async function eventually(
  predicate,
  { timeout = 10000, interval = 50 } = {},
) {
  const deadline = Date.now() + timeout;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, interval));
  }
}
