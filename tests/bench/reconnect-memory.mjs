// The window's web process over many reconnections of the hub link. The
// operator is signed in and on the demo robot's control screen, with the
// robot's video; the stand-in hub closes the transport under the page's
// socket as a network fault would, the page's client reconnects by itself,
// and each round waits until control and the video are back. Prints the web
// process's resident memory after a warm-up and after every few
// reconnections, and the growth per reconnection: figures, not verdicts.
//
//   node tests/bench/reconnect-memory.mjs [reconnections] [--no-media]
//
// The stand-ins run on the local profile's ports; as root the script re-runs
// itself in a network namespace of its own.

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startServices } from "../../testing/services.mjs";
import {
  mb,
  reconnect,
  settledRss,
  unlocked,
  videoShown,
  webProcess,
} from "../e2e/lib/reconnect.mjs";
import { openControlFromMenu, signInByStorage } from "../e2e/lib/signedIn.mjs";
import { repoRoot } from "../e2e/lib/paths.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";
import { runBench } from "./lib/robotVideo.mjs";

const self = fileURLToPath(import.meta.url);
const args = process.argv.slice(2);
const media = !args.includes("--no-media");
const total = Number(args.find((a) => /^\d+$/.test(a)) ?? 40);
const WARM_UP = 4;
const PER_SAMPLE = 5;
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));

async function main() {
  const services = await startServices(deployment, { demo: true, media });
  const hub = services.list.find((s) => s.name === "hub").server;
  const desktop = await startDesktop();
  try {
    const { probe, child } = desktop.app;
    await signInByStorage(probe);
    await openControlFromMenu(probe);
    await probe.waitFor(unlocked, { timeout: 90_000 });
    if (media) await probe.waitFor(videoShown, { timeout: 90_000 });
    const web = webProcess(child.pid);
    for (let i = 0; i < WARM_UP; i += 1) await reconnect(probe, hub, { media });
    const first = await settledRss(probe, web);
    console.log(`reconnect memory (${media ? "with" : "without"} the robot's video)`);
    console.log(`  after ${WARM_UP} reconnections: ${mb(first)}`);
    let done = 0;
    while (done < total) {
      for (let i = 0; i < PER_SAMPLE && done < total; i += 1, done += 1) {
        await reconnect(probe, hub, { media });
      }
      console.log(`  after ${WARM_UP + done} reconnections: ${mb(await settledRss(probe, web))}`);
    }
    const last = await settledRss(probe, web);
    console.log(
      `  growth: ${mb((last - first) / total)} per reconnection; end/start ratio ${(last / first).toFixed(3)}`,
    );
  } finally {
    await desktop.stop();
    await services.stop();
  }
}

await runBench(self, main);
