// The robot's video rebuilt again and again in the real program window: the
// stand-in hub drops the transport under the page's socket as a network
// fault would, the page's link comes back by itself and the robot's video
// session is built anew. A watcher in the page times each rebuild from the
// moment the element holds the new session's live video track to its first
// picture. Prints how many rebuilds showed a picture within two seconds,
// how many later and how many never (within the wait below), and the
// delays' median, 90th percentile and highest: figures, not verdicts.
//
//   node tests/bench/video-rebuild.mjs [rebuilds]
//
// The stand-ins run on the local profile's ports; as root the script re-runs
// itself in a network namespace of its own.

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startServices } from "../../testing/services.mjs";
import { reconnect, unlocked, videoShown } from "../e2e/lib/reconnect.mjs";
import { openControlFromMenu, signInByStorage } from "../e2e/lib/signedIn.mjs";
import { repoRoot } from "../e2e/lib/paths.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";
import { percentile } from "./lib/figures.mjs";
import { runBench } from "./lib/robotVideo.mjs";

const self = fileURLToPath(import.meta.url);
const total = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 30);
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
// A rebuild shows its picture within this long, or it counts as late.
const PICTURE_WITHIN_MS = 2000;
// A rebuild with no picture after this long counts as one that never showed
// one; the next rebuild starts then.
const GIVE_UP_MS = 20_000;

// Watches the element every 20 ms: when it holds a live video track and has
// no picture yet, the wait starts; its first picture (a size) ends it. A
// track that goes before any picture is a rebuild that showed none.
const WATCH = `
  if (window.__rebuilds) return String(window.__rebuilds.length);
  const rebuilds = (window.__rebuilds = []);
  let waiting = null;
  let track = null;
  setInterval(() => {
    const v = document.querySelector("video.rc-video-p4");
    const live = v?.srcObject?.getVideoTracks?.().find((t) => t.readyState === "live") ?? null;
    if (live !== track) {
      if (waiting !== null) rebuilds.push(null);
      track = live;
      waiting = live !== null && !(v.videoWidth > 0) ? performance.now() : null;
      return;
    }
    if (waiting !== null && v.videoWidth > 0) {
      rebuilds.push(performance.now() - waiting);
      waiting = null;
    }
  }, 20);
  return "0";`;


async function main() {
  const services = await startServices(deployment, { demo: true });
  const hub = services.list.find((s) => s.name === "hub").server;
  const desktop = await startDesktop();
  try {
    const { probe } = desktop.app;
    await signInByStorage(probe);
    await openControlFromMenu(probe);
    await probe.waitFor(unlocked, { timeout: 90_000 });
    await probe.waitFor(videoShown, { timeout: 90_000 });
    // The page of a loaded machine may not answer for a while: each read
    // waits for an answer, and a page that was loaded again is watched anew
    // (its rebuilds so far are lost with it).
    const count = async () => Number(await probe.waitFor(WATCH, { timeout: 120_000 }));
    await count();
    for (let i = 0; i < total; i += 1) {
      const before = await count();
      await reconnect(probe, hub, { media: false, linkTimeoutMs: 90_000 });
      // The old session's track goes (a rebuild without a picture is
      // counted then) and the new one's first picture comes, or not.
      const timed = `return window.__rebuilds.length > ${before} &&
        document.querySelector("video.rc-video-p4")?.videoWidth > 0;`;
      await probe.waitFor(timed, { timeout: GIVE_UP_MS }).catch(() => undefined);
    }
    const delays = JSON.parse(
      await probe.waitFor("return JSON.stringify(window.__rebuilds);", { timeout: 120_000 }),
    );
    const shown = delays.filter((d) => d !== null).sort((a, b) => a - b);
    const late = shown.filter((d) => d > PICTURE_WITHIN_MS).length;
    console.log(`video rebuilds after link drops: ${delays.length} timed of ${total}`);
    console.log(`  picture within ${PICTURE_WITHIN_MS / 1000} s: ${shown.length - late}`);
    console.log(
      `  picture later: ${late}; none before the track went: ${delays.length - shown.length}`,
    );
    if (shown.length > 0) {
      const ms = (d) => `${Math.round(d)} ms`;
      console.log(
        `  first picture after the track: median ${ms(percentile(shown, 50))}, p90 ${ms(percentile(shown, 90))}, highest ${ms(shown.at(-1))}`,
      );
    }
    console.log(
      `  share without a picture in time: ${((delays.length - shown.length + late) / Math.max(1, delays.length)).toFixed(3)}`,
    );
  } finally {
    await desktop.stop();
    await services.stop();
  }
}

await runBench(self, main);
