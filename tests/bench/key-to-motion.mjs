// From a drive key pressed in the real program window to the first frame on
// its screen that shows the robot moving. Prints figures, not verdicts.
//
// The robot (the stand-in hub, its werift peer and encoders) runs in a
// process of its own (lib/robotProcess.mjs). The simulated robot moves from
// the moment the hub takes the drive command, and its camera stamps every
// frame with the time it drew it (testing/hub/media/stamp.mjs), so the first
// frame showing motion is the first frame stamped after the command arrived.
// Each trial presses W on the control screen (a key event on the page's
// window, as the keyboard sends it) with the picture being read off the
// window's X display 60 times a second (tests/e2e/lib/screen.mjs, by a
// process of the bench's), finds that frame among those shown, and releases
// W; the robot then rests before the next trial. All times are this
// machine's wall clock.
//
// Each trial is also broken down into the stages of the path, from stamps
// taken along it: the page's key to its socket send (a hook on the page's
// WebSocket), the send to the hub taking the command, the command to the
// stamp of the first frame drawn after it (the camera's frame period), the
// stamp to the encoder's last packet of that frame (the robot's frame
// trace), that packet to the page's media event (the robot's peer, the
// network, the window's media stack and its event to the page), the event to
// the page handing the frame to its decoder (the wait behind the frames
// before it), the decoder to the frame drawn on the picture's canvas, and
// the canvas to the grab of the screen that first showed it (hooks on the page's
// events, decoder and canvas, which read the drawn frame's stamp back; they
// find nothing where the page draws no picture, as where the window draws
// it under the page). The moving frame's stamp to screen is set against
// every other frame's.
//
// Run as root, the bench re-runs itself in a network namespace that holds
// only loopback, so no packet leaves the machine.
//
// Usage: node tests/bench/key-to-motion.mjs [--trials N]   (default 10)

import { fileURLToPath } from "node:url";

import { windowKeyEvent } from "../e2e/lib/signedIn.mjs";
import { numberArg, summary } from "./lib/figures.mjs";
import { startRobotProcess } from "./lib/robotProcess.mjs";
import { runBench } from "./lib/robotVideo.mjs";
import { openWindowSide } from "./lib/videoSides.mjs";

const self = fileURLToPath(import.meta.url);
/** The goal on this machine: median key to visible motion. */
const GOAL_MS = 250;
/** How long a trial watches the picture, from just before the key. */
const WATCH_MS = 2000;
/** The robot's rest between trials: it has stopped and the picture is still. */
const REST_MS = 1500;

/**
 * In the page: hooks that note when the socket sends, when each access unit
 * arrives from the shell and is handed to the decoder, and when each decoded
 * frame is drawn on the picture's canvas, with the stamp that canvas then
 * shows. Installed once; `window.keyToMotion.reset()` starts a trial's notes
 * afresh.
 */
const installTrace = () => {
  if (window.keyToMotion !== undefined) return;
  const notes = { sends: [], arrivals: new Map(), decodes: new Map(), drawn: [] };
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    notes.sends.push(Date.now());
    return send.call(this, data);
  };
  // The window's media comes as bytes, with the access unit's fields beside
  // them, once the program's web-process extension is in place.
  document.addEventListener(
    "quorvane:media",
    (event) => {
      const detail = event.detail;
      if (detail?.type === "video" && typeof detail.timestamp === "number")
        notes.arrivals.set(detail.timestamp, Date.now());
    },
    true,
  );
  // Without it, media events come as text; the access unit's timestamp is
  // read from its tail (the keys are in order, the picture's data first).
  document.addEventListener(
    "quorvane:event",
    (event) => {
      const tail = typeof event.detail === "string" ? event.detail.slice(-160) : "";
      const found = /"timestamp":(\d+),"transceiver":\d+,"type":"video"/.exec(tail);
      if (found !== null) notes.arrivals.set(Number(found[1]), Date.now());
    },
    true,
  );
  const decode = VideoDecoder.prototype.decode;
  VideoDecoder.prototype.decode = function (chunk) {
    notes.decodes.set(chunk.timestamp, Date.now());
    return decode.call(this, chunk);
  };
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
    const result = drawImage.call(this, image, ...rest);
    if (image instanceof VideoFrame && this.canvas.classList.contains("rc-video-surface")) {
      const drawnAt = Date.now();
      const { width, height } = this.canvas;
      const cell = Math.floor(width / 88);
      const top = height - cell;
      const pixels = this.getImageData(0, top, width, cell).data;
      const lumaAt = (x, y) => {
        const i = ((y - top) * width + x) * 4;
        return 0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2];
      };
      const stamp = window.readStamp(lumaAt, width, height);
      const decodeAt = notes.decodes.get(image.timestamp) ?? null;
      const arrivedAt = notes.arrivals.get(image.timestamp) ?? null;
      notes.decodes.delete(image.timestamp);
      notes.arrivals.delete(image.timestamp);
      if (stamp !== null) notes.drawn.push({ frame: stamp.frame, drawnAt, decodeAt, arrivedAt });
    }
    return result;
  };
  window.keyToMotion = {
    notes,
    reset() {
      notes.sends.length = 0;
      notes.arrivals.clear();
      notes.decodes.clear();
      notes.drawn.length = 0;
    },
  };
};

// In the page: presses W and says when.
const PRESS = `
  (${installTrace.toString()})();
  window.keyToMotion.reset();
  const pressedAt = Date.now();
  ${windowKeyEvent("keydown", "w", "KeyW")}
  return pressedAt;`;

// In the page: releases W and hands over the trace's notes.
const RELEASE = `
  ${windowKeyEvent("keyup", "w", "KeyW")}
  const { sends, drawn } = window.keyToMotion.notes;
  return { sends: [...sends], drawn: [...drawn] };`;

/** One trial: W pressed while the screen is read, then released. */
async function trialOn(side) {
  const { finished } = await side.start({ ms: WATCH_MS, timeoutMs: WATCH_MS + 20000 });
  const pressedAt = await side.probe.eval(PRESS);
  const run = await finished;
  const notes = await side.probe.eval(RELEASE);
  return { pressedAt, frames: run.frames, grab: run.grab, ...notes };
}

/** The stages of one trial, in ms, or null for a stage whose stamps are missing. */
function stagesOf({ pressedAt, sends, drawn }, commandAt, moving, robotFrames) {
  const [seenAt, stampMs] = moving;
  const sentAt = sends.find((at) => at >= pressedAt);
  const robot = robotFrames.find((f) => f.stampMs === stampMs);
  const page = robot === undefined ? undefined : drawn.find((d) => d.frame === robot.frame);
  const gap = (from, to) => (from == null || to == null ? null : to - from);
  return {
    "key -> socket send": gap(pressedAt, sentAt),
    "send -> hub": gap(sentAt, commandAt),
    "hub -> frame stamped": gap(commandAt, stampMs),
    "stamped -> encoded": gap(stampMs, robot?.encodedAt),
    "encoded -> page event": gap(robot?.encodedAt, page?.arrivedAt),
    "page event -> decode()": gap(page?.arrivedAt, page?.decodeAt),
    "decode() -> drawn": gap(page?.decodeAt, page?.drawnAt),
    "drawn -> seen on screen": gap(page?.drawnAt, seenAt),
    "moving frame: stamped -> seen": seenAt - stampMs,
  };
}

/**
 * Stamp to paint of every other frame the trial showed (the video's own
 * latency, whatever the key did), to set the moving frame's against.
 */
function otherFrames({ frames }, moving) {
  return frames
    .filter((frame) => frame !== moving)
    .map(([seenAt, stampMs]) => seenAt - stampMs);
}

async function main() {
  const count = numberArg("--trials", 10);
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
    const stages = new Map();
    const steady = [];
    const grabs = [];
    let missed = 0;
    for (let i = 0; i < count; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, REST_MS));
      await robot.takeFrameTrace();
      const trial = await trialOn(side);
      const { pressedAt, frames } = trial;
      grabs.push(trial.grab);
      const commandAt = (await robot.driveCommands()).find((at) => at >= pressedAt);
      const moving = commandAt === undefined ? undefined : frames.find(([, stamp]) => stamp >= commandAt);
      const robotFrames = await robot.takeFrameTrace();
      if (moving === undefined) {
        missed += 1;
        continue;
      }
      toHub.push(commandAt - pressedAt);
      toMotion.push(moving[0] - pressedAt);
      steady.push(...otherFrames(trial, moving));
      for (const [stage, ms] of Object.entries(stagesOf(trial, commandAt, moving, robotFrames))) {
        if (!stages.has(stage)) stages.set(stage, []);
        if (ms !== null) stages.get(stage).push(ms);
      }
    }
    const ms = (value) => (value == null ? "-" : `${value.toFixed(0)} ms`);
    const motion = summary(toMotion);
    const hub = summary(toHub);
    console.log(`key to visible motion in the program window, ${count} presses of W (robot in its own process)`);
    console.log(
      `  key -> visible motion  median ${ms(motion.median)}   p99 ${ms(motion.p99)}   min ${ms(motion.min)}   max ${ms(motion.max)}`,
    );
    console.log(`  key -> hub             median ${ms(hub.median)}   max ${ms(hub.max)}`);
    console.log("  stages (median, max; of the trials whose stamps were all found):");
    const row = (stage, samples, what) => {
      const figures = summary(samples);
      console.log(
        `    ${stage.padEnd(30)} ${ms(figures.median).padStart(7)} ${ms(figures.max).padStart(8)}   (${samples.length} ${what})`,
      );
    };
    for (const [stage, samples] of stages) row(stage, samples, "trials");
    if ((stages.get("decode() -> drawn") ?? []).length === 0)
      console.log("    (the page drew none of the moving frames: the window draws the picture itself)");
    row("other frames: stamped -> seen", steady, "frames");
    const grabbed = summary(grabs.map((g) => g.fps));
    const grabCpu = summary(grabs.map((g) => g.cpuPerSecond ?? NaN));
    console.log(
      `  read off the screen: grabbed at ${grabbed.min.toFixed(1)} to ${grabbed.max.toFixed(1)} fps, ` +
        `the grab's CPU median ${grabCpu.median.toFixed(3)} s/s`,
    );
    if (missed > 0) console.log(`  ${missed} presses showed no motion within ${WATCH_MS} ms`);
    console.log(`  goal: median under ${GOAL_MS} ms: ${motion.median < GOAL_MS ? "met" : "not met"}`);
  } finally {
    while (cleanups.length > 0) await cleanups.pop()().catch((error) => console.error(`clean-up: ${error.message}`));
  }
}

await runBench(self, main);
