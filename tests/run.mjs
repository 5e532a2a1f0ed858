// Runs one of the project's Node test suites with time limits that hold
// whatever the tests do:
//
//   node tests/run.mjs e2e [file...]      the end-to-end tests, one file at a time
//   node tests/run.mjs testing [file...]  the stand-ins' own tests, files in parallel
//
// Every test file has a time-out and the whole run has one (inside a file,
// every wait of the harnesses has a deadline of its own); a file that passes
// its limit fails and is named in the report, and whatever it started ends. The end-to-end tests start the stand-ins on the fixed
// ports of deploy/local.json, so as root the run first moves into network
// and process namespaces of its own: it then never meets a `make run` or
// another test run on those ports, and whatever it started ends with it,
// even when it is interrupted. Where namespaces are not allowed it runs in
// the shared network and says so in one line.

import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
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
    isolate: true,
    oneFileAtATime: true,
    fileTimeout: 10 * MINUTE,
    runTimeout: 60 * MINUTE,
  },
  testing: {
    files: () => testFiles(path.join(root, "testing"), true),
    isolate: false,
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
 * null when the output lists none.
 */
function firstFailure(output) {
  const list = output.lastIndexOf("✖ failing tests:");
  if (list < 0) return null;
  const lines = output.slice(list).split("\n").slice(1);
  const at = lines.findIndex((line) => line.startsWith("✖ "));
  if (at < 0) return null;
  const name = lines[at].slice(2).replace(/ \([\d.]+ms\)$/, "");
  const error = lines.slice(at + 1).find((line) => line.trim() !== "") ?? "";
  return `${name}: ${error.trim()}`.slice(0, 300);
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

// As root, outside a namespace of this run: run again inside fresh network
// and process namespaces. The network holds loopback (and the veth pair that
// the media tests need); the process namespace ends every process of the run
// when the run ends or is interrupted.
if (suite.isolate && process.env.QUORVANE_NETNS !== "1") {
  const why = namespacesRefused();
  if (why === null) {
    // unshare keeps running through SIGINT and SIGTERM while it waits, so a
    // signal goes to the run inside, whose end ends the namespace.
    const inner = spawn(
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
        `${namespaceSetup()} && exec "$0" "$@"`,
        process.execPath,
        fileURLToPath(import.meta.url),
        suiteName,
        ...given,
      ],
      { stdio: "inherit", detached: true, env: { ...process.env, QUORVANE_NETNS: "1" } },
    );
    for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
      process.on(signal, () => {
        try {
          process.kill(-inner.pid, signal);
        } catch {
          // Already gone.
        }
      });
    }
    const [code, signal] = await once(inner, "exit");
    process.exit(code ?? (signal ? 1 : 0));
  }
  console.log(
    `${suiteName}: running in the shared network (${why}); the ports of deploy/local.json must be free`,
  );
}

/** Null when this process may make network and process namespaces, else why not. */
function namespacesRefused() {
  if (process.getuid?.() !== 0) return "namespaces need root";
  const tried = spawnSync("unshare", ["--net", "--pid", "--fork", "--mount-proc", "true"], { encoding: "utf8" });
  if (tried.error) return `unshare: ${tried.error.message}`;
  if (tried.status !== 0) return `unshare: ${tried.stderr.trim() || `status ${tried.status}`}`;
  return null;
}

// Temporary folders of the run (the windows' homes, artefacts of the
// browsers) go into one folder that is removed at the end, whatever happens.
const scratch = mkdtempSync(path.join(os.tmpdir(), `quorvane-${suiteName}-`));
const started = Date.now();
const files = given.length > 0 ? given.map((f) => path.resolve(f)) : suite.files();
const batches = suite.oneFileAtATime ? files.map((f) => [f]) : [files];

let running = null;
const endRunning = () => {
  if (running === null) return;
  try {
    process.kill(-running.pid, "SIGKILL");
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
    endRunning();
    rmSync(scratch, { recursive: true, force: true });
    process.exit(128 + number);
  });
}

/**
 * Runs `batch` in one `node --test` of its own process group and resolves
 * with its counts and whether it ran out of time. Its output goes through
 * as it comes.
 */
function runBatch(batch, limitMs) {
  return new Promise((resolve) => {
    const child = spawn(
      process.execPath,
      [
        "--test",
        "--test-reporter=spec",
        `--test-timeout=${suite.fileTimeout}`,
        "--test-force-exit",
        ...batch,
      ],
      {
        cwd: root,
        detached: true,
        env: { ...process.env, TMPDIR: scratch },
        stdio: ["ignore", "pipe", "pipe"],
      },
    );
    running = child;
    let text = "";
    const take = (out) => (chunk) => {
      out.write(chunk);
      text = (text + chunk).slice(-200_000);
    };
    child.stdout.on("data", take(process.stdout));
    child.stderr.on("data", take(process.stderr));
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      endRunning();
    }, limitMs);
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      running = null;
      // Whatever the tests left in the group (a program, a browser) ends too.
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // Nothing was left.
      }
      const count = (word) => Number(new RegExp(`^ℹ ${word} (\\d+)$`, "m").exec(text)?.[1] ?? 0);
      resolve({
        passed: count("pass"),
        failed: count("fail") + count("cancelled"),
        ok: code === 0 && !timedOut,
        status: code ?? signal,
        timedOut,
        tail: text.split("\n").slice(-15).join("\n"),
        firstFailure: firstFailure(text),
      });
    });
  });
}

const failures = [];
let passed = 0;
let failed = 0;
try {
  for (const batch of batches) {
    const name =
      batch.length === 1 ? path.relative(root, batch[0]) : `${suiteName} (${batch.length} files)`;
    const left = suite.runTimeout - (Date.now() - started);
    if (left <= 0) {
      failures.push(`${name}: not run, the run had used its ${suite.runTimeout / MINUTE} minutes`);
      failed += 1;
      continue;
    }
    const limit = suite.oneFileAtATime ? Math.min(suite.fileTimeout + GRACE_MS, left) : left;
    const result = await runBatch(batch, limit);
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
} finally {
  rmSync(scratch, { recursive: true, force: true });
}

const seconds = Math.round((Date.now() - started) / 1000);
if (failures.length > 0)
  console.log(`\n${suiteName} failures:\n${failures.map((f) => `- ${f}`).join("\n")}`);
console.log(`\n${suiteName} took ${seconds} s`);
console.log(`${suiteName}: ${passed} passed, ${failed} failed`);
process.exit(failures.length > 0 ? 1 : 0);
