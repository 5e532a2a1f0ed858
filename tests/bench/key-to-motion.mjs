// From a drive key pressed in the real program window to the first frame on
// its screen that shows the robot moving. Prints figures, not verdicts.
//
// The robot (the stand-in hub, its werift peer and encoders) runs in a
// process of its own (lib/robotProcess.mjs). The simulated robot moves from
// the moment the hub takes the drive command, and its camera stamps every
// frame with the time it drew it (testing/hub/media/stamp.mjs), so the first
// frame showing motion is the first frame stamped after the command arrived.
// Each trial presses W on the control screen (a key event on the page's
// window, as the keyboard sends it) with the picture being read on every
// animation frame, finds that frame among those shown, and releases W; the
// robot then rests before the next trial. All times are this machine's
// wall clock.
//
// Run as root, the bench re-runs itself in a network namespace that holds
// only loopback, so no packet leaves the machine.
//
// Usage: node tests/bench/key-to-motion.mjs [--trials N]   (default 10)

import { fileURLToPath } from "node:url";

import { windowKeyEvent } from "../e2e/lib/signedIn.mjs";
import { summary } from "./lib/figures.mjs";
import { startRobotProcess } from "./lib/robotProcess.mjs";
import { runIsolated } from "./lib/robotVideo.mjs";
import { collectFrames, openWindowSide } from "./lib/videoSides.mjs";

const self = fileURLToPath(import.meta.url);
/** The goal on this machine: median key to visible motion. */
const GOAL_MS = 250;
/** How long a trial watches the picture after the key. */
const WATCH_MS = 2000;
/** The robot's rest between trials: it has stopped and the picture is still. */
const REST_MS = 1500;

function trials() {
  const index = process.argv.indexOf("--trials");
  const value = index < 0 ? 10 : Number(process.argv[index + 1]);
  if (!Number.isInteger(value) || value < 1) throw new Error("--trials needs a whole number of at least 1");
  return value;
}

// In the page: presses W, reads the picture for the watch time, releases W.
const PRESS = `
  const collect = ${collectFrames.toString()};
  const watching = collect({ source: "control", ms: ${WATCH_MS}, timeoutMs: ${WATCH_MS + 20000} });
  const pressedAt = Date.now();
  ${windowKeyEvent("keydown", "w", "KeyW")}
  const run = await watching;
  ${windowKeyEvent("keyup", "w", "KeyW")}
  return { pressedAt, frames: run.frames };`;

async function main() {
  const count = trials();
  const cleanups = [];
  try {
    const robot = await startRobotProcess();
    cleanups.push(() => robot.stop());
    const side = await openWindowSide(cleanups);
    await side.probe.waitFor(`return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null;`, {
      timeout: 30000,
    });
    const toHub = [];
    const toMotion = [];
    let missed = 0;
    for (let i = 0; i < count; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, REST_MS));
      const { pressedAt, frames } = await side.probe.eval(PRESS, "main", { timeout: WATCH_MS + 30000 });
      const commandAt = (await robot.driveCommands()).find((at) => at >= pressedAt);
      const moving = commandAt === undefined ? undefined : frames.find(([, stamp]) => stamp >= commandAt);
      if (moving === undefined) {
        missed += 1;
        continue;
      }
      toHub.push(commandAt - pressedAt);
      toMotion.push(moving[0] - pressedAt);
    }
    const ms = (value) => (value == null ? "-" : `${value.toFixed(0)} ms`);
    const motion = summary(toMotion);
    const hub = summary(toHub);
    console.log(`key to visible motion in the program window, ${count} presses of W (robot in its own process)`);
    console.log(
      `  key -> visible motion  median ${ms(motion.median)}   p99 ${ms(motion.p99)}   min ${ms(motion.min)}   max ${ms(motion.max)}`,
    );
    console.log(`  key -> hub             median ${ms(hub.median)}   max ${ms(hub.max)}`);
    if (missed > 0) console.log(`  ${missed} presses showed no motion within ${WATCH_MS} ms`);
    console.log(`  goal: median under ${GOAL_MS} ms: ${motion.median < GOAL_MS ? "met" : "not met"}`);
  } finally {
    while (cleanups.length > 0) await cleanups.pop()().catch((error) => console.error(`clean-up: ${error.message}`));
  }
}

if (process.getuid?.() === 0 && process.env.QUORVANE_NETNS !== "1") {
  process.exitCode = await runIsolated(self, "ip link set lo up");
} else {
  await main();
}
