// Runs one of the project's Node test suites with time limits that hold
// whatever the tests do:
//
//   node tests/run.mjs e2e [file...]      the end-to-end tests, each file in namespaces of its own
//   node tests/run.mjs testing [file...]  the stand-ins' own tests, files in parallel
//
// Every test file has a time-out and the whole run has one (inside a file,
// every wait of the harnesses has a deadline of its own); a file that passes
// its limit fails and is named in the report, and whatever it started ends.
//
// The end-to-end tests start the stand-ins on the fixed ports of
// deploy/local.json, so as root each file runs in network and process
// namespaces of its own: it then never meets a `make run`, another test run
// or another file of this run on those ports, and whatever it started ends
// with it, even when the run is interrupted. That lets the files run side by
// side while the processors are idle enough, at most as many at a time as
// half the processors this run may use (QUORVANE_E2E_JOBS sets another
// number). The stand-ins' own tests run in
// one such namespace, all files at once. Where namespaces are not allowed a
// suite runs in the shared network, the end-to-end files one at a time, and
// says so in one line.

import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { namespaceSetup } from "./e2e/lib/netns.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

const MINUTE = 60_000;
// Node's test runner applies its time-out to each file it runs (in a
// process of its own); a file that passes it fails and the run goes on.
// Inside a file, every wait of the harnesses has a deadline of its own. The
// run's own limit ends whatever is left, should a file not end at all.
const suites = {
  e2e: {
    files: () => testFiles(path.join(root, "tests", "e2e"), false),
    oneFileAtATime: true,
    fileTimeout: 10 * MINUTE,
    runTimeout: 60 * MINUTE,
  },
  testing: {
    files: () => testFiles(path.join(root, "testing"), true),
    oneFileAtATime: false,
    fileTimeout: 8 * MINUTE,
    runTimeout: 20 * MINUTE,
  },
};

/** How long after a file's time-out its run is ended from outside. */
const GRACE_MS = 30_000;

/**
 * The first failing test of a file's output and the first line of its
 * error, from the reporter's closing list of failures, as one line for the
 * run's summary (whose last lines may be all a reader of a CI log sees);
 * null when the output lists none. A test cancelled because its suite
 * failed, or because the file ran out of time, is named only when no test
 * failed of its own: its message says nothing of the cause.
 */
function firstFailure(output) {
  const list = output.lastIndexOf("✖ failing tests:");
  if (list < 0) return null;
  const lines = output.slice(list).split("\n").slice(1);
  const failures = [];
  lines.forEach((line, at) => {
    if (!line.startsWith("✖ ")) return;
    const name = line.slice(2).replace(/ \([\d.]+ms\)$/, "");
    const error = (lines.slice(at + 1).find((next) => next.trim() !== "") ?? "").trim();
    failures.push({ name, error });
  });
  if (failures.length === 0) return null;
  const cancelled = ({ error }) =>
    /test did not finish before its parent and was cancelled|Promise resolution is still pending but the event loop has already resolved|^'?cancelled/.test(
      error,
    );
  const cause = failures.find((failure) => !cancelled(failure)) ?? failures[0];
  const more = failures.length > 1 ? ` (${failures.length - 1} more failed or were cancelled)` : "";
  return `${cause.name}: ${cause.error}`.slice(0, 300) + more;
}

function testFiles(folder, deep) {
  const found = [];
  for (const name of readdirSync(folder).sort()) {
    const file = path.join(folder, name);
    if (name === "node_modules") continue;
    if (statSync(file).isDirectory()) {
      if (deep) found.push(...testFiles(file, true));
    } else if (name.endsWith(".test.mjs")) {
      found.push(file);
    }
  }
  return found;
}

const [suiteName, ...given] = process.argv.slice(2);
const suite = suites[suiteName];
if (!suite) {
  console.error(`usage: node tests/run.mjs ${Object.keys(suites).join("|")} [file...]`);
  process.exit(2);
}

/** Null when this process may make network and process namespaces, else why not. */
function namespacesRefused() {
  if (process.env.QUORVANE_NETNS === "1") return "inside a namespace of a test run";
  if (process.getuid?.() !== 0) return "namespaces need root";
  const tried = spawnSync("unshare", ["--net", "--pid", "--fork", "--mount-proc", "true"], { encoding: "utf8" });
  if (tried.error) return `unshare: ${tried.error.message}`;
  if (tried.status !== 0) return `unshare: ${tried.stderr.trim() || `status ${tried.status}`}`;
  return null;
}

const refused = namespacesRefused();
const isolated = refused === null;
// A run inside a test run's namespace already has a network of its own.
if (!isolated && process.env.QUORVANE_NETNS !== "1")
  console.log(
    `${suiteName}: running in the shared network (${refused}); the ports of deploy/local.json must be free`,
  );

// Files side by side only where each has a network of its own: in the shared
// network they would meet on the fixed ports.
function concurrentFiles() {
  if (!suite.oneFileAtATime) return 1;
  if (!isolated) return 1;
  const asked = Number.parseInt(process.env.QUORVANE_E2E_JOBS ?? "", 10);
  if (Number.isInteger(asked) && asked > 0) return asked;
  return Math.max(1, Math.floor(os.availableParallelism() / 2));
}

// Temporary folders of the run (the windows' homes, artefacts of the
// browsers) go into one folder that is removed at the end, whatever happens.
const scratch = mkdtempSync(path.join(os.tmpdir(), `quorvane-${suiteName}-`));
const started = Date.now();
const files = given.length > 0 ? given.map((f) => path.resolve(f)) : suite.files();
const batches = suite.oneFileAtATime ? files.map((f) => [f]) : [files];
const jobs = Math.min(concurrentFiles(), batches.length);

/** The process groups of the batches that run now. */
const running = new Set();
const endGroup = (child) => {
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    // Already gone.
  }
};
for (const [signal, number] of [
  ["SIGINT", 2],
  ["SIGTERM", 15],
  ["SIGHUP", 1],
]) {
  process.on(signal, () => {
    for (const child of running) endGroup(child);
    rmSync(scratch, { recursive: true, force: true });
    process.exit(128 + number);
  });
}

// The X servers of files side by side find each other's displays by their
// sockets in /tmp/.X11-unix; in a folder of each file's own (the process
// namespace comes with a mount namespace) they never replace one another's.
const privateXSockets = "mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix";

/**
 * The command that runs `node args` for one batch: as root, inside fresh
 * network and process namespaces. The network holds loopback (and the veth
 * pair that the media tests need, see netns.mjs); the process namespace ends
 * every process of the batch when its first process ends or is killed.
 */
function batchCommand(args) {
  if (!isolated) return [process.execPath, args];
  return [
    "unshare",
    [
      "--net",
      "--pid",
      "--fork",
      // A /proc of the namespace's own, so that a test reads the status of
      // the processes it started by the ids it was given.
      "--mount-proc",
      "--kill-child",
      "sh",
      "-c",
      `${namespaceSetup()} && ${privateXSockets} && exec "$0" "$@"`,
      process.execPath,
      ...args,
    ],
  ];
}

/**
 * Runs `batch` in one `node --test` of its own process group and resolves
 * with its counts, its output and whether it ran out of time. With `echo`
 * its output goes through as it comes; otherwise the caller prints it once
 * the batch has ended, so that files side by side do not mix their lines.
 */
function runBatch(batch, limitMs, echo) {
  return new Promise((resolve) => {
    const [command, args] = batchCommand([
      "--test",
      "--test-reporter=spec",
      `--test-timeout=${suite.fileTimeout}`,
      "--test-force-exit",
      ...batch,
    ]);
    const child = spawn(command, args, {
      cwd: root,
      detached: true,
      env: { ...process.env, TMPDIR: scratch, ...(isolated ? { QUORVANE_NETNS: "1" } : {}) },
      stdio: ["ignore", "pipe", "pipe"],
    });
    running.add(child);
    let text = "";
    let whole = "";
    const take = (out) => (chunk) => {
      if (echo) out.write(chunk);
      else whole += chunk;
      text = (text + chunk).slice(-200_000);
    };
    child.stdout.on("data", take(process.stdout));
    child.stderr.on("data", take(process.stderr));
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      endGroup(child);
    }, limitMs);
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      running.delete(child);
      // Whatever the tests left in the group (a program, a browser) ends too.
      endGroup(child);
      const count = (word) => Number(new RegExp(`^ℹ ${word} (\\d+)$`, "m").exec(text)?.[1] ?? 0);
      resolve({
        passed: count("pass"),
        failed: count("fail") + count("cancelled"),
        ok: code === 0 && !timedOut,
        status: code ?? signal,
        timedOut,
        output: whole,
        tail: text.split("\n").slice(-15).join("\n"),
        firstFailure: firstFailure(text),
      });
    });
  });
}

// Files side by side are a gain only where the processors are idle: the
// media and windows of the tests need their share of time, and a machine
// that other work already loads would starve them (pictures and sounds that
// arrive late fail a test). So a file starts beside others only while the
// load of the last minute leaves a quarter of the processors idle, and some
// time after the last file started, so that the load shows what it added.
// On a busy machine the files run one after the other.
const SETTLE_MS = 30_000;
let lastStart = 0;
async function roomForAnother() {
  const processors = os.availableParallelism();
  for (;;) {
    const settled = Date.now() - lastStart >= SETTLE_MS;
    if (running.size === 0 || (settled && os.loadavg()[0] < processors * 0.75)) return;
    await new Promise((resolve) => setTimeout(resolve, 2000));
  }
}

const failures = [];
let passed = 0;
let failed = 0;

async function runOne(batch) {
  const name =
    batch.length === 1 ? path.relative(root, batch[0]) : `${suiteName} (${batch.length} files)`;
  const left = suite.runTimeout - (Date.now() - started);
  if (left <= 0) {
    failures.push(`${name}: not run, the run had used its ${suite.runTimeout / MINUTE} minutes`);
    failed += 1;
    return;
  }
  const limit = suite.oneFileAtATime ? Math.min(suite.fileTimeout + GRACE_MS, left) : left;
  const fileStarted = Date.now();
  const result = await runBatch(batch, limit, jobs === 1);
  if (jobs > 1) {
    const seconds = Math.round((Date.now() - fileStarted) / 1000);
    process.stdout.write(`\n▶ ${name} (${seconds} s)\n${result.output}`);
  }
  passed += result.passed;
  failed += result.failed;
  if (result.timedOut) {
    failed += 1;
    failures.push(
      `${name}: ended from outside after ${Math.round(limit / 1000)} s; its last output:\n${result.tail}`,
    );
  } else if (!result.ok) {
    if (result.failed === 0) failed += 1;
    const why = result.firstFailure ? `: ${result.firstFailure}` : "";
    failures.push(`${name}: failed (exit ${result.status})${why}`);
  }
}

if (jobs > 1)
  console.log(
    `${suiteName}: ${batches.length} files, up to ${jobs} at a time while the processors are idle enough, each in namespaces of its own`,
  );
try {
  // Side by side, the biggest files start first, so that no long file is
  // left to run alone at the end.
  const size = (batch) => batch.reduce((sum, file) => sum + statSync(file).size, 0);
  const queue = jobs > 1 ? [...batches].sort((a, b) => size(b) - size(a)) : [...batches];
  await Promise.all(
    Array.from({ length: jobs }, async (_, worker) => {
      for (;;) {
        if (worker > 0) await roomForAnother();
        if (queue.length === 0) return;
        lastStart = Date.now();
        await runOne(queue.shift());
      }
    }),
  );
} finally {
  rmSync(scratch, { recursive: true, force: true });
}

const seconds = Math.round((Date.now() - started) / 1000);
if (failures.length > 0)
  console.log(`\n${suiteName} failures:\n${failures.map((f) => `- ${f}`).join("\n")}`);
console.log(`\n${suiteName} took ${seconds} s`);
console.log(`${suiteName}: ${passed} passed, ${failed} failed`);
process.exit(failures.length > 0 ? 1 : 0);
