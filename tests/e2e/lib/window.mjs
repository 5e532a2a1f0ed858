// Runs the real program window for tests: a private X display (Xvfb), a
// private session bus, temporary XDG folders, and the test probe through
// which a test evaluates script in a window, lists windows and takes
// screenshots. Everything started here is stopped by the test that started it.

import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, rmSync, existsSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

import { repoRoot } from "./paths.mjs";

export const programUnderTest = path.join(repoRoot, "build", "quorvane-test");

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: stream });
    rl.once("line", (line) => {
      rl.close();
      resolve(line.trim());
    });
    stream.once("error", reject);
    stream.once("end", () => reject(new Error("stream ended before a line")));
  });
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
  await once(child, "exit");
  clearTimeout(timer);
}

/** A private X server; `display` is ":N". */
export async function startDisplay() {
  const child = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] },
  );
  const number = await firstLine(child.stdio[3]);
  return { display: `:${number}`, stop: () => stopProcess(child) };
}

/** A private session bus; `address` goes into DBUS_SESSION_BUS_ADDRESS. */
export async function startBus() {
  const child = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await firstLine(child.stdout);
  return { address, stop: () => stopProcess(child) };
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
  const child = spawn(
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
    { env: { PATH: process.env.PATH, ...home.env }, stdio: ["ignore", "ignore", "pipe"] },
  );
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  const server = { env: { PULSE_SERVER: `unix:${socket}`, XDG_RUNTIME_DIR: runtime }, stop: () => stopProcess(child) };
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
 * Records what the sound server of `sound` plays for `ms` milliseconds, from
 * its null sink's monitor, and returns the loudest level of any 50 ms stretch
 * (root mean square of 16-bit samples, 0 to 32768).
 */
export async function loudestPlayed(sound, ms) {
  const rate = 8000;
  const child = spawn(
    "parec",
    ["-d", "quorvane_null.monitor", "--raw", "--format=s16le", `--rate=${rate}`, "--channels=1"],
    { env: { PATH: process.env.PATH, ...sound.env }, stdio: ["ignore", "pipe", "ignore"] },
  );
  const chunks = [];
  child.stdout.on("data", (d) => chunks.push(d));
  await new Promise((r) => setTimeout(r, ms));
  await stopProcess(child);
  const bytes = Buffer.concat(chunks);
  const samples = new Int16Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 2));
  const window = rate / 20;
  let loudest = 0;
  for (let start = 0; start + window <= samples.length; start += window) {
    let sum = 0;
    for (let i = start; i < start + window; i++) sum += samples[i] * samples[i];
    loudest = Math.max(loudest, Math.sqrt(sum / window));
  }
  return loudest;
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
  return { root, env, remove: () => rmSync(root, { recursive: true, force: true }) };
}

class Probe {
  constructor(socket) {
    this.socket = socket;
    this.queue = [];
    const rl = readline.createInterface({ input: socket });
    rl.on("line", (line) => {
      const waiter = this.queue.shift();
      if (waiter) waiter(JSON.parse(line));
    });
    // A program that ends leaves its pending requests unanswered; fail them.
    socket.on("close", () => {
      for (const waiter of this.queue.splice(0)) waiter({ ok: false, error: "the program closed the probe" });
    });
    socket.on("error", () => {});
  }

  request(message) {
    return new Promise((resolve, reject) => {
      this.queue.push((answer) => (answer.ok ? resolve(answer.value) : reject(new Error(answer.error))));
      this.socket.write(JSON.stringify(message) + "\n");
    });
  }

  /** Runs `script` as the body of an async function in the window's page. */
  eval(script, window = "main") {
    return this.request({ op: "eval", window, script });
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

  snapshot(file, window = "main") {
    return this.request({ op: "snapshot", window, path: file });
  }

  /** Polls `script` until it returns a truthy value, or fails after `timeout` ms. */
  async waitFor(script, { window = "main", timeout = 15000, interval = 50 } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await this.eval(script, window);
        if (last) return last;
      } catch (error) {
        last = error;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${script} (last: ${last})`);
      await new Promise((r) => setTimeout(r, interval));
    }
  }

  close() {
    this.socket.destroy();
  }
}

async function connectProbe(file, child, timeout = 20000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`the program exited with ${child.exitCode}`);
    if (existsSync(file)) {
      try {
        const socket = net.createConnection(file);
        await once(socket, "connect");
        return new Probe(socket);
      } catch {
        // The socket file exists before the listener accepts; try again.
      }
    }
    if (Date.now() > deadline) throw new Error("the test probe did not come up");
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * Starts the program. Returns its process, collected output, a promise of its
 * exit status and, unless `probe: false`, the connected probe.
 */
export async function launch({ display, bus, home, args = [], env = {}, probe = true, cwd }) {
  const probePath = path.join(home.root, `probe-${Math.random().toString(36).slice(2)}.sock`);
  const child = spawn(programUnderTest, args, {
    cwd: cwd ?? home.root,
    env: {
      PATH: process.env.PATH,
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: bus,
      G_DEBUG: "fatal-criticals",
      GDK_BACKEND: "x11",
      ...home.env,
      ...(probe ? { QUORVANE_TEST_PROBE: probePath } : {}),
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const output = { stdout: "", stderr: "" };
  child.stdout.on("data", (d) => (output.stdout += d));
  child.stderr.on("data", (d) => (output.stderr += d));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve(code ?? signal)));
  const app = { child, output, exited, probe: null, stop: () => stopProcess(child) };
  if (probe) app.probe = await connectProbe(probePath, child);
  return app;
}

/** Probe script that is true once the page in the window has booted. */
export const pageBooted = "return document.documentElement.dataset.booted === '1'";

/**
 * A private desktop (display, session bus, temporary home) with the program
 * started on it with `args` and `env`, resolved once its page has booted.
 * `stop` ends the program and takes the desktop down; a start that fails
 * half-way takes down what it had started before it rejects. With
 * `audio: true` the program plays into a private sound server's null sink.
 */
export async function startDesktop({ args = [], env = {}, audio = false } = {}) {
  const desktop = { display: null, bus: null, home: null, sound: null, app: null };
  desktop.stop = async () => {
    desktop.app?.probe?.close();
    await desktop.app?.stop();
    await desktop.sound?.stop();
    await desktop.bus?.stop();
    await desktop.display?.stop();
    desktop.home?.remove();
  };
  try {
    desktop.display = await startDisplay();
    desktop.bus = await startBus();
    desktop.home = makeHome();
    if (audio) desktop.sound = await startSoundServer(desktop.home);
    desktop.app = await launch({
      display: desktop.display.display,
      bus: desktop.bus.address,
      home: desktop.home,
      args,
      env: { ...desktop.sound?.env, ...env },
    });
    await desktop.app.probe.waitFor(pageBooted);
  } catch (error) {
    await desktop.stop();
    throw error;
  }
  return desktop;
}

/** Waits until `predicate()` holds, polling; for output that arrives later. */
export async function eventually(predicate, { timeout = 10000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, interval));
  }
}
