// The self-updater's download throughput beside plain curl. Prints figures,
// not verdicts.
//
// The stand-in release server publishes a 200 MiB release on loopback,
// signed with a key it made at start. Runs alternate between `curl -o` to a
// file and the updater's own download (build/bench_update_download: the
// plug-in's transfer into an unnamed temporary file with its streamed
// BLAKE2b and signature check); the figures are the median times, the
// throughput ratio (updater / curl, goal at least 0.9) and the updater's
// peak resident-memory growth (goal under 16 MiB).
//
// Usage: node tests/bench/update-download.mjs [--runs N]   (default 5)

import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { platformTarget, startRelease } from "../../testing/release/index.mjs";

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const tool = path.resolve(here, "../../build/bench_update_download");
const SIZE = 200 * 1024 * 1024;

const runsIndex = process.argv.indexOf("--runs");
const runs = runsIndex < 0 ? 5 : Number(process.argv[runsIndex + 1]);
if (!Number.isInteger(runs) || runs < 1)
  throw new Error("--runs needs a whole number of at least 1");

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const release = await startRelease({ port: 0, releaseBytes: SIZE });
const dir = mkdtempSync(path.join(os.tmpdir(), "update-bench-"));
try {
  const manifest = await (
    await fetch(`${release.origin}/latest-linux.json`)
  ).json();
  const entry = manifest.platforms[platformTarget];
  const curl = [];
  const updater = [];
  const growth = [];
  for (let i = 0; i < runs; i++) {
    const target = path.join(dir, "release");
    let start = performance.now();
    await run("curl", ["-sS", "-o", target, entry.url]);
    curl.push((performance.now() - start) / 1000);
    rmSync(target);

    start = performance.now();
    const { stdout } = await run(tool, [
      entry.url,
      entry.signature,
      release.publicKey,
      manifest.version,
    ]);
    const figures = JSON.parse(stdout);
    updater.push(figures.seconds);
    growth.push(figures.rssGrowthKiB / 1024);
  }
  const mib = SIZE / (1024 * 1024);
  const curlRate = mib / median(curl);
  const updaterRate = mib / median(updater);
  console.log(
    `release: ${mib} MiB on loopback, ${runs} runs each, alternating`,
  );
  console.log(
    `curl:    median ${median(curl).toFixed(3)} s, ${curlRate.toFixed(0)} MiB/s`,
  );
  console.log(
    `updater: median ${median(updater).toFixed(3)} s, ${updaterRate.toFixed(0)} MiB/s (signature checked)`,
  );
  console.log(
    `throughput ratio (updater / curl): ${(updaterRate / curlRate).toFixed(2)} (goal >= 0.90)`,
  );
  console.log(
    `updater peak RSS growth: median ${median(growth).toFixed(1)} MiB, max ${Math.max(...growth).toFixed(1)} MiB (goal < 16)`,
  );
} finally {
  rmSync(dir, { recursive: true, force: true });
  await release.stop();
}
