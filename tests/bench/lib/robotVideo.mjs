// Shared pieces of the robot-video bench scripts: the frame count from the
// command line, the re-run in a fresh network namespace, and the build of
// the page that runs the robot session.

import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { namespaceSetup } from "../../e2e/lib/netns.mjs";
import { repoRoot } from "../../e2e/lib/paths.mjs";
import { programUnderTest } from "../../e2e/lib/window.mjs";

/** The `--frames N` argument (at least 300, default 600). */
export function frameCount() {
  const index = process.argv.indexOf("--frames");
  const count = index < 0 ? 600 : Number(process.argv[index + 1]);
  if (!Number.isInteger(count) || count < 300) {
    throw new Error("--frames needs a whole number of at least 300");
  }
  return count;
}

/**
 * Runs the script `self` again in a fresh network namespace prepared by the
 * shell commands `setup` (root only); resolves with its exit code.
 */
export function runIsolated(self, setup) {
  const child = spawn(
    "unshare",
    ["-n", "sh", "-c", `${setup} && exec node "$0" "$@"`, self, ...process.argv.slice(2)],
    { env: { ...process.env, QUORVANE_NETNS: "1" }, stdio: "inherit" },
  );
  // An interrupt reaches the inner run through the terminal's process group;
  // the outer run only waits for it to clean up and end.
  process.on("SIGINT", () => {});
  process.on("SIGTERM", () => child.kill("SIGTERM"));
  return new Promise((resolve) => {
    child.once("exit", (code, signal) => resolve(code ?? (signal ? 1 : 0)));
  });
}

/**
 * Runs a bench's `main` in a network namespace of its own where it can:
 * as root, the script `self` runs again in a fresh namespace prepared by
 * `setup`, and this run only waits for it; otherwise `main` runs here.
 */
export async function runBench(self, main, setup = "ip link set lo up") {
  if (process.getuid?.() === 0 && process.env.QUORVANE_NETNS !== "1") {
    process.exitCode = await runIsolated(self, setup);
  } else {
    await main();
  }
}

/**
 * In the re-run of `runIsolated`, adds the veth pair Chromium needs to
 * gather candidates; it lives in that namespace only and goes with it.
 */
export function addNamespaceVeth() {
  if (process.env.QUORVANE_NETNS !== "1") return;
  const setup = spawnSync("sh", ["-c", namespaceSetup()], { encoding: "utf8" });
  if (setup.status !== 0) throw new Error(`the namespace's veth pair: ${setup.stderr}`);
}

/** Builds the video fixture page into a temporary folder and returns it. */
export async function buildBenchPage(prefix) {
  const { build } = await import("vite");
  const outDir = mkdtempSync(path.join(tmpdir(), `${prefix}-`));
  try {
    await build({
      configFile: path.join(repoRoot, "ui", "vite.config.ts"),
      root: path.join(repoRoot, "tests", "e2e", "fixtures", "video"),
      publicDir: path.join(repoRoot, "ui", "public"),
      logLevel: "warn",
      build: { outDir, emptyOutDir: true },
    });
  } catch (error) {
    rmSync(outDir, { recursive: true, force: true });
    throw error;
  }
  return outDir;
}

/**
 * Writes into `dir` a wrapper that starts the program pinned to the cores
 * `cpus` (such as "0,1"), and returns its path.
 */
export function pinnedProgram(dir, cpus) {
  const wrapper = path.join(dir, "quorvane-pinned");
  writeFileSync(
    wrapper,
    `#!/bin/sh\nexec taskset -c ${cpus} ${JSON.stringify(programUnderTest)} "$@"\n`,
    { mode: 0o755 },
  );
  return wrapper;
}
