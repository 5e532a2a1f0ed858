// What publishing the live programme costs in the real program window: CPU
// seconds per second of the whole program (its web engine's processes
// included) while it shows the live robot's video, once without a live
// configuration and once with one, publishing to the stand-in live server.
// The window forwards the robot's H.264 as it arrives where it keeps within
// the live limits (960x544, 25 frames a second, 1.2 Mbit/s), so publishing
// should add little there: the goal is under 10%. A larger resolution
// setting (`--profile 720p30` or `1080p30`) is decoded, scaled and encoded
// again, which costs what the figures show. Prints figures and the ratio,
// not verdicts.
//
// Both runs open the live robot from the menu on a fresh window, wait until
// the video plays (and, publishing, until the live server receives
// pictures), let it settle, then count. Run as root, the bench re-runs itself
// in a network namespace that has only loopback.
//
// Usage: node tests/bench/live-publish.mjs [--seconds N] [--profile ID]
//   (default 20 seconds, the robot's default profile)

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startServices } from "../../testing/services.mjs";
import { configureLive } from "../e2e/lib/liveConfig.mjs";
import { repoRoot } from "../e2e/lib/paths.mjs";
import { openControlFromMenu, signInByStorage } from "../e2e/lib/signedIn.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";
import { treeCpuSeconds } from "./lib/processCpu.mjs";
import { until } from "./lib/figures.mjs";
import { runBench } from "./lib/robotVideo.mjs";

const self = fileURLToPath(import.meta.url);
const SETTLE_MS = 5000;
const GOAL = 1.1;
const at = process.argv.indexOf("--seconds");
const SECONDS = at > 0 ? Number(process.argv[at + 1]) : 20;
const profileAt = process.argv.indexOf("--profile");
const PROFILE = profileAt > 0 ? process.argv[profileAt + 1] : null;

/** Pictures the live server has received over all publications so far. */
function pictures(live) {
  return live.received.publications.reduce((sum, p) => sum + p.publication.counts.frames, 0);
}

async function measure({ publish, live }) {
  const desktop = await startDesktop();
  try {
    if (publish) configureLive(desktop);
    const { probe } = desktop.app;
    await signInByStorage(probe);
    await openControlFromMenu(probe);
    await probe.waitFor(`return document.querySelector("video.rc-video-p4")?.videoWidth > 0;`, {
      timeout: 60000,
    });
    const published = live.received.publications.length;
    if (publish) {
      await until(
        () => (live.controls.open()[0]?.publication.counts.frames ?? 0) > 30,
        "pictures at the live server",
        60000,
      );
    }
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const pid = desktop.app.child.pid;
    const start = { cpu: treeCpuSeconds(pid).seconds, at: performance.now() };
    const frames = pictures(live);
    const attempts = live.received.publications.length;
    await new Promise((resolve) => setTimeout(resolve, SECONDS * 1000));
    const cpu = treeCpuSeconds(pid).seconds - start.cpu;
    const wall = (performance.now() - start.at) / 1000;
    return {
      cpuPerSecond: cpu / wall,
      liveFps: (pictures(live) - frames) / wall,
      restarts: live.received.publications.length - attempts,
      publications: live.received.publications.length - published,
    };
  } finally {
    await desktop.stop();
  }
}

async function main() {
  const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
  const services = await startServices(deployment, { demo: true });
  const live = services.list.find((s) => s.name === "live").server;
  // The robot offers only the profile asked for, so the window opens it.
  if (PROFILE !== null) services.list.find((s) => s.name === "hub").server.controls.media.setProfiles([PROFILE]);
  try {
    const plain = await measure({ publish: false, live });
    const publishing = await measure({ publish: true, live });
    const ratio = publishing.cpuPerSecond / plain.cpuPerSecond;
    console.log(`window, showing the video:     ${plain.cpuPerSecond.toFixed(3)} CPU s/s`);
    console.log(
      `window, showing and publishing: ${publishing.cpuPerSecond.toFixed(3)} CPU s/s ` +
        `(${publishing.liveFps.toFixed(1)} pictures/s at the live server, ` +
        `${publishing.restarts} new publications while counting)`,
    );
    console.log(`robot profile: ${PROFILE ?? "default"}`);
    console.log(`publishing / showing: ${ratio.toFixed(3)} (goal under ${GOAL})`);
  } finally {
    await services.stop();
  }
}

await runBench(self, main);
process.exit(process.exitCode ?? 0);
