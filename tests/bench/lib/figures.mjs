// Shared pieces of the bench scripts: order statistics, waiting, and
// bundling page modules from ui/src for Node.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { build } from "esbuild";

import { repoRoot } from "../../e2e/lib/paths.mjs";

/** The nearest-rank percentile of an ascending list. */
export function percentile(sorted, p) {
  const index = Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1);
  return sorted[Math.max(0, index)];
}

/**
 * The number the command line gives after `name`, or `fallback` without
 * one: a whole number (`whole`) of at least `min`, or the bench stops.
 */
export function numberArg(name, fallback, { min = 1, whole = true } = {}) {
  const index = process.argv.indexOf(name);
  const value = index < 0 ? fallback : Number(process.argv[index + 1]);
  if (!(whole ? Number.isInteger(value) : Number.isFinite(value)) || value < min)
    throw new Error(`${name} needs ${whole ? "a whole number" : "a number"} of at least ${min}`);
  return value;
}

/** Median, 99th percentile and range of a list of samples. */
export function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return {
    median: percentile(sorted, 50),
    p99: percentile(sorted, 99),
    min: sorted[0],
    max: sorted.at(-1),
  };
}

/** Polls `predicate` every 5 ms until it holds, or fails after `timeoutMs`. */
export async function until(predicate, what, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

/**
 * Bundles `exports` (lines of `export … from "…"`, resolved from `resolveDir`)
 * for Node and imports the bundle. Packages stay imports (Socket.IO's own
 * debugging module cannot be bundled into a module for Node), and the
 * bundle goes under node_modules/.cache so that they resolve to the
 * workspace's copies, the ones the page ships.
 */
export async function bundleForNode(name, resolveDir, exports) {
  const result = await build({
    stdin: { contents: exports.join("\n"), resolveDir, loader: "ts" },
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node20",
    packages: "external",
    write: false,
    logLevel: "error",
  });
  const outDir = path.join(repoRoot, "node_modules", ".cache", "quorvane-bench");
  mkdirSync(outDir, { recursive: true });
  const file = path.join(outDir, `${name}.mjs`);
  writeFileSync(file, result.outputFiles[0].text);
  return import(pathToFileURL(file).href);
}

/**
 * Starts a stand-in hub on port 0 that stamps the moment it receives each
 * event, with a session token it accepts. `timeToHub(send)` runs `send` and
 * resolves with the milliseconds until the hub received what it sent.
 */
export async function startTimedHub() {
  const { startHub } = await import("../../../testing/hub/index.mjs");
  const { issueSessionToken } = await import("../../../testing/lib/token.mjs");
  const hub = await startHub({ port: 0 });
  const token = issueSessionToken({
    subject: "7a6b5c4d-3e2f-4a1b-9c8d-7e6f5a4b3c2d",
    name: "Bench",
    email: "bench@quorvane.test",
  });
  // The hub records every event it receives with this push; stamping it here
  // is the moment of receipt.
  let arrived = null;
  const record = hub.received.push.bind(hub.received);
  hub.received.push = (...items) => {
    const at = performance.now();
    const waiting = arrived;
    arrived = null;
    waiting?.(at);
    return record(...items);
  };
  const timeToHub = (send) =>
    new Promise((resolve) => {
      const start = performance.now();
      arrived = (at) => resolve(at - start);
      send();
    });
  return { hub, token, timeToHub };
}

