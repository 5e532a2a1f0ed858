// The robot's video in the real program window beside the same robot in
// Chromium: distinct frames shown per second, glass-to-glass latency (median
// and 99th percentile) and the CPU time of each process tree, as ratios.
// Prints figures, not verdicts.
//
// Fairness:
// - The robot (the stand-in hub, its werift peer and its ffmpeg encoders)
//   runs in a process of its own (lib/robotProcess.mjs), so the bench's own
//   work never delays a frame the robot paces. Its send timing (how late
//   each frame left its slot, slots with no frame) is printed with every
//   run: a receiver can be no smoother than what it is sent.
// - Both sides show the robot at the same time, each with its session on
//   the same robot, and are read in alternating short slices, so load on
//   the machine falls on both alike.
// - Both are shown as the operator sees them: the program window and a
//   headed Chromium (no GPU, as the window has none) share one private Xvfb
//   display, side by side and never overlapping, each page 1280 x 800.
//   Chromium keeps its tab strip and toolbar above its page.
// - Both read the picture that is visible, off the display and by the same
//   method (tests/e2e/lib/screen.mjs): the stamp row of each side's picture
//   is grabbed 60 times a second, each frame number is taken once, at the
//   first grab that shows it, and its latency is the wall-clock time of
//   that grab less the time the robot stamped into the frame
//   (testing/hub/media/stamp.mjs). So both latencies hold the paint, the
//   copy to the window and the X server's copy, whichever part of each
//   draws the picture. Where each picture lies is checked before the first
//   slice by reading a stamp off a still. The grab runs in a process of the
//   bench's, outside both trees; its own frame rate and CPU are printed, so
//   a grab that fell behind shows.
// - Chromium's video receiver holds each frame in its jitter buffer for
//   a target it sets itself, which rises above what the network's jitter
//   asks for when it keeps the picture in step with the robot's audio; the
//   hold, its target and the jitter's own share are printed from its
//   WebRTC statistics beside the median of each slice, so a reference that
//   swelled in a run shows as such. The window shows frames as they come.
// - CPU is utime + stime from /proc over each tree (the window's web engine
//   processes; Chromium's browser, GPU process and renderers) during
//   its own slices, the cost of showing the picture on the display included.
//
// Run as root, the bench re-runs itself in a network namespace that holds
// only loopback plus the veth pair Chromium needs to gather candidates, so
// no packet leaves the machine.
//
// Pinned (`--cpus 6,7`), the two sides' process trees run on the cores
// named and everything else of the bench (the robot, the grab, the display)
// on the others: a small machine that shows the robot, fed by one that is
// not.
//
// Usage: node tests/bench/window-video-latency.mjs [--slices N] [--slice-seconds S] [--cpus LIST]
//   (N slices per side, default 4; S seconds each, default 5; LIST such as
//   6,7, default unpinned)

import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";

import { summary } from "./lib/figures.mjs";
import { startRobotProcess } from "./lib/robotProcess.mjs";
import { addNamespaceVeth, runBench } from "./lib/robotVideo.mjs";
import { pinTree, treeCpuSeconds } from "./lib/processCpu.mjs";
import {
  openChromiumSide,
  openWindowSide,
  PAGE,
  PROFILE,
  SCREEN,
} from "./lib/videoSides.mjs";
import { cleanupStack } from "./lib/cleanups.mjs";

const self = fileURLToPath(import.meta.url);
/** Time both play before the first slice: the receivers settle their jitter buffers. */
const WARM_UP_MS = 3000;
/** The goals: frames shown, and latency as a factor of Chromium's. */
const GOAL_FPS = 29;
const GOAL_MEDIAN = 1.1;
const GOAL_P99 = 1.5;

function option(name, fallback, min) {
  const index = process.argv.indexOf(name);
  const value = index < 0 ? fallback : Number(process.argv[index + 1]);
  if (!Number.isFinite(value) || value < min)
    throw new Error(`${name} needs a number of at least ${min}`);
  return value;
}

/**
 * The `--cpus` list (such as "6,7") and the machine's other cores, or null
 * when the run is not pinned.
 */
function pinning() {
  const index = process.argv.indexOf("--cpus");
  if (index < 0) return null;
  const list = process.argv[index + 1] ?? "";
  if (!/^\d+(,\d+)*$/.test(list))
    throw new Error("--cpus needs a list such as 6,7");
  const sides = new Set(list.split(",").map(Number));
  const rest = [];
  for (let cpu = 0; cpu < availableParallelism(); cpu += 1)
    if (!sides.has(cpu)) rest.push(cpu);
  if (rest.length === 0)
    throw new Error("--cpus must leave the bench a core of its own");
  return { sides: list, rest: rest.join(",") };
}

/** Whether boxes `a` and `b` ({x, y, width, height}) share a pixel. */
const overlap = (a, b) =>
  a.x < b.x + b.width &&
  b.x < a.x + a.width &&
  a.y < b.y + b.height &&
  b.y < a.y + a.height;

/** A picture's place and size on the screen, for the header. */
const placed = (p) =>
  `${Math.round(p.width)}x${Math.round(p.height)} at ${Math.round(p.x)},${Math.round(p.y)}`;

const ms = (value) => (value == null ? "-" : `${value.toFixed(1)} ms`);

/** One slice of `side`: its frames and the CPU its tree and the robot's used. */
async function slice(side, robot, seconds) {
  const { finished } = await side.start({
    ms: seconds * 1000,
    timeoutMs: seconds * 1000 + 30000,
  });
  const before = treeCpuSeconds(side.pid);
  const robotCpu = treeCpuSeconds(robot.pid).seconds;
  const receiverBefore = await side.receiver?.();
  const run = await finished;
  const after = treeCpuSeconds(side.pid);
  const receiverAfter = await side.receiver?.();
  const receiver =
    receiverBefore === undefined
      ? undefined
      : Object.fromEntries(
          Object.entries(receiverAfter).map(([key, value]) => [
            key,
            value - receiverBefore[key],
          ]),
        );
  const byName = {};
  for (const [name, used] of Object.entries(after.byName))
    byName[name] = used - (before.byName[name] ?? 0);
  return {
    ...run,
    cpuSeconds: after.seconds - before.seconds,
    byName,
    robotCpuSeconds: treeCpuSeconds(robot.pid).seconds - robotCpu,
    receiver,
  };
}

/** CPU seconds per second of each process name of a side's tree. */
function perSecondByName(slices, wallSeconds) {
  const byName = {};
  for (const s of slices)
    for (const [name, used] of Object.entries(s.byName))
      byName[name] = (byName[name] ?? 0) + used / wallSeconds;
  return byName;
}

/** The figures of one side over its slices. */
function figures(slices) {
  const latencies = slices.flatMap((s) =>
    s.frames.map(([at, stamp]) => at - stamp),
  );
  const wallSeconds = slices.reduce((sum, s) => sum + s.wallMs, 0) / 1000;
  const distinct = slices.reduce((sum, s) => sum + s.frames.length, 0);
  return {
    ...summary(latencies),
    frames: distinct,
    fps: distinct / wallSeconds,
    cpu: slices.reduce((sum, s) => sum + s.cpuSeconds, 0) / wallSeconds,
    byName: perSecondByName(slices, wallSeconds),
    robotCpu:
      slices.reduce((sum, s) => sum + s.robotCpuSeconds, 0) / wallSeconds,
    polls: slices.reduce((sum, s) => sum + s.polls, 0),
    grab: slices.every((s) => s.grab !== undefined)
      ? {
          fps:
            slices.reduce((sum, s) => sum + s.grab.frames - 1, 0) /
            (slices.reduce((sum, s) => sum + s.grab.spanMs, 0) / 1000),
          cpu:
            slices.reduce(
              (sum, s) => sum + s.grab.cpuPerSecond * s.grab.spanMs,
              0,
            ) / slices.reduce((sum, s) => sum + s.grab.spanMs, 0),
        }
      : null,
    bySlice: slices.map(
      (s) => summary(s.frames.map(([at, stamp]) => at - stamp)).median,
    ),
    receiver: slices.every((s) => s.receiver !== undefined)
      ? Object.fromEntries(
          Object.keys(slices[0].receiver).map((key) => [
            key,
            slices.reduce((sum, s) => sum + s.receiver[key], 0),
          ]),
        )
      : null,
    unreadable: slices.reduce((sum, s) => sum + s.unreadable, 0),
    skipped: slices.reduce((sum, s) => sum + s.skipped, 0),
    wallSeconds,
  };
}

async function main() {
  const slices = option("--slices", 4, 1);
  const seconds = option("--slice-seconds", 5, 2);
  const pinned = pinning();
  const { cleanups, cleanUp } = cleanupStack();

  try {
    addNamespaceVeth();
    const robot = await startRobotProcess();
    cleanups.push(() => robot.stop());
    const windowSide = await openWindowSide(cleanups, { screen: SCREEN });
    // Chromium's window goes to the right of the program's, on its display.
    const chromiumSide = await openChromiumSide(robot.origins.hub, cleanups, {
      display: windowSide.display,
      bus: windowSide.bus,
      x: windowSide.window.x + windowSide.window.width,
      y: windowSide.window.y,
    });
    if (overlap(windowSide.window, chromiumSide.window))
      throw new Error(
        `the windows overlap: ${JSON.stringify([windowSide.window, chromiumSide.window])}`,
      );
    if (pinned !== null) {
      // The bench's whole tree first, then the two sides within it.
      pinTree(process.pid, pinned.rest);
      pinTree(windowSide.pid, pinned.sides);
      pinTree(chromiumSide.pid, pinned.sides);
    }
    await new Promise((resolve) => setTimeout(resolve, WARM_UP_MS));
    await robot.takeSendTiming();

    const runs = { window: [], Chromium: [] };
    for (let i = 0; i < slices; i += 1) {
      // Alternate which side goes first, so neither always follows the other.
      const order =
        i % 2 === 0 ? [windowSide, chromiumSide] : [chromiumSide, windowSide];
      for (const side of order)
        runs[side.label].push(await slice(side, robot, seconds));
    }
    const sent = await robot.takeSendTiming();
    const sessions = await robot.sessions();

    const late = summary(sent.late);
    console.log(
      `robot video ${PROFILE.width}x${PROFILE.height} at ${PROFILE.fps} fps, ${slices} alternating slices of ${seconds} s per side ` +
        `after ${WARM_UP_MS / 1000} s of warm-up`,
    );
    console.log(
      `  window: build/quorvane-test as the program configures it; Chromium ${chromiumSide.version}, headed, no GPU; ` +
        `side by side on one ${SCREEN.width}x${SCREEN.height} Xvfb display, each page ${PAGE.width}x${PAGE.height}`,
    );
    console.log(
      pinned === null
        ? "  unpinned: both sides and the bench share every core"
        : `  both sides pinned to cores ${pinned.sides}; the robot, the grab and the display on ${pinned.rest}`,
    );
    console.log(
      `  both read off the screen: the stamp row grabbed at 60 fps; picture on the screen: window ${placed(windowSide.picture)}, ` +
        `Chromium ${placed(chromiumSide.picture)}`,
    );
    console.log(
      `  robot send timing (${sessions.length} sessions, own process): late median ${ms(late.median)}  p99 ${ms(late.p99)}  ` +
        `max ${ms(late.max)}; ${sent.late.length} frames sent, ${sent.skipped} slots skipped`,
    );
    const w = figures(runs.window);
    const c = figures(runs.Chromium);
    for (const [label, f] of [
      ["window", w],
      ["Chromium", c],
    ]) {
      console.log(
        `  ${label.padEnd(9)} ${f.fps.toFixed(1)} distinct fps   median ${ms(f.median).padStart(9)}   p99 ${ms(f.p99).padStart(9)}` +
          `   CPU ${f.cpu.toFixed(3)} s/s (robot ${f.robotCpu.toFixed(3)} s/s)`,
      );
      console.log(
        `  ${"".padEnd(9)} ${f.frames} frames in ${f.wallSeconds.toFixed(1)} s, ${f.polls} polls; unreadable ${f.unreadable}, ` +
          `never shown ${f.skipped}; min ${ms(f.min)} max ${ms(f.max)}`,
      );
      const processes = Object.entries(f.byName)
        .filter(([, used]) => used >= 0.005)
        .sort((a, b) => b[1] - a[1])
        .map(([name, used]) => `${name} ${used.toFixed(3)}`)
        .join(", ");
      console.log(`  ${"".padEnd(9)} CPU s/s by process: ${processes}`);
      console.log(
        `  ${"".padEnd(9)} median by slice, in order: ${f.bySlice.map((m) => (m == null ? "-" : m.toFixed(0))).join(" ")} ms`,
      );
      if (f.receiver !== null) {
        const r = f.receiver;
        const per = (seconds, count) =>
          count > 0 ? ms((seconds * 1000) / count) : "-";
        console.log(
          `  ${"".padEnd(9)} its receiver: ${r.received} frames received, ${r.decoded} decoded, ${r.dropped} dropped; ` +
            `held ${per(r.jitterBufferSeconds, r.emitted)} a frame before decoding (target ${per(r.targetSeconds, r.emitted)}, ` +
            `${per(r.minimumSeconds, r.emitted)} for the jitter alone), decoded in ${per(r.decodeSeconds, r.decoded)}; ` +
            `${r.audio} audio packets received`,
        );
      }
      if (f.grab !== null)
        console.log(
          `  ${"".padEnd(9)} read off the screen: grabbed at ${f.grab.fps.toFixed(1)} fps, the grab's CPU ${f.grab.cpu.toFixed(3)} s/s (not counted above)`,
        );
    }
    const ratio = {
      median: w.median / c.median,
      p99: w.p99 / c.p99,
      cpu: w.cpu / c.cpu,
      fps: w.fps / c.fps,
    };
    console.log(
      `  ratio     fps ${ratio.fps.toFixed(3)}   median ${ratio.median.toFixed(3)}   p99 ${ratio.p99.toFixed(3)}   CPU ${ratio.cpu.toFixed(3)}`,
    );
    console.log(
      `  goals: >= ${GOAL_FPS} fps shown: ${w.fps >= GOAL_FPS ? "met" : "not met"}; median within ${GOAL_MEDIAN}x: ` +
        `${ratio.median <= GOAL_MEDIAN ? "met" : "not met"}; p99 within ${GOAL_P99}x: ${ratio.p99 <= GOAL_P99 ? "met" : "not met"}; ` +
        `CPU at most Chromium's: ${ratio.cpu <= 1 ? "met" : "not met"}`,
    );
  } finally {
    await cleanUp();
  }
}

await runBench(self, main);
