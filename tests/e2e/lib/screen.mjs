// Reads what the X display of a real-window test shows: a still of a region,
// or a stream of a region's frames, each with the wall-clock time it was
// grabbed, through ffmpeg's X11 grabber. The window tests and the window
// side of the video benches read the robot's picture here, as the operator
// sees it, whichever part of the program draws it.
//
// Times: the grabber is asked to stamp each frame with the wall clock as
// the X server's copy returns (-use_wallclock_as_timestamps), and the stamp
// is read from its own log line for the frame. That is the closest to the
// moment of the grab this process can learn: the frame itself reaches the
// pipe a frame period or more later (the frames read while the grabber
// probes its input stay queued ahead of every later one), so the time this
// process reads it at would count that queue as latency.

import { spawn } from "node:child_process";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import readline from "node:readline";

import { NO_PROBING } from "../../../testing/hub/media/encoder.mjs";
import { readStamp, stampLayout } from "../../../testing/hub/media/stamp.mjs";
import { track } from "./window.mjs";

/** Bytes per grabbed pixel: blue, green, red and a spare byte. */
const PIXEL = 4;

/** The grabber's input arguments for `region` of `display`. */
function grabInput(display, region, framerate) {
  return [
    "-hide_banner",
    "-nostdin",
    "-nostats",
    "-f",
    "x11grab",
    "-draw_mouse",
    "0",
    "-framerate",
    String(framerate),
    "-video_size",
    `${region.width}x${region.height}`,
    "-use_wallclock_as_timestamps",
    "1",
    // A short probe: frames read while probing stay queued ahead of the rest.
    ...NO_PROBING,
    "-i",
    `${display}+${region.x},${region.y}`,
  ];
}

// Stills as ffmpeg reads and writes them: four bytes a pixel, no header.
const rawFormat = ["-f", "rawvideo", "-pix_fmt", "bgr0"];
const rawOutput = [...rawFormat, "pipe:1"];

function checkRegion(region) {
  for (const key of ["x", "y", "width", "height"]) {
    if (!Number.isInteger(region[key]) || region[key] < 0)
      throw new RangeError(
        `region ${key} must be a whole number: ${JSON.stringify(region)}`,
      );
  }
  if (region.width === 0 || region.height === 0)
    throw new RangeError(`empty region: ${JSON.stringify(region)}`);
}

/**
 * One still of `region` ({x, y, width, height} in root coordinates) of
 * `display` (":N"): `{ ...region, data }`, `data` holding four bytes a
 * pixel (blue, green, red, spare), row after row.
 */
export async function grabRegion(display, region) {
  checkRegion(region);
  const child = track(
    spawn(
      "ffmpeg",
      [...grabInput(display, region, 30), "-frames:v", "1", ...rawOutput],
      {
        stdio: ["ignore", "pipe", "pipe"],
      },
    ),
  );
  const chunks = [];
  let errors = "";
  child.stdout.on("data", (d) => chunks.push(d));
  child.stderr.on("data", (d) => (errors += d));
  const [code] = await once(child, "exit");
  const data = Buffer.concat(chunks);
  if (code !== 0 || data.length !== region.width * region.height * PIXEL)
    throw new Error(
      `no still of ${JSON.stringify(region)} on ${display} (exit ${code}): ${errors.slice(-400)}`,
    );
  return { ...region, data };
}

/** Writes a still of grabRegion as a PNG file. */
export async function writeStill(grab, file) {
  const child = track(
    spawn(
      "ffmpeg",
      [
        ...["-loglevel", "error", "-y", ...rawFormat],
        ...["-video_size", `${grab.width}x${grab.height}`, "-i", "pipe:0"],
        ...["-frames:v", "1", file],
      ],
      { stdio: ["pipe", "ignore", "pipe"] },
    ),
  );
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  child.stdin.end(grab.data);
  const [code] = await once(child, "exit");
  if (code !== 0) throw new Error(`no PNG of the still (exit ${code}): ${errors.slice(-400)}`);
}

/** CPU seconds (user + system) `pid` has used so far, or null once it is gone. */
function cpuSecondsOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return null;
  }
}

/**
 * Grabs `region` of `display` `framerate` times a second until `stop()`,
 * calling `onFrame({ data, at, index })` for each frame in order, `at` being
 * the wall-clock time (ms since the epoch) the frame was grabbed. `ready`
 * resolves at the first frame. `stop()` ends the grabber (by its pid) and
 * resolves with what it did: frames, the span from the first frame to the
 * last, the frame rate it kept and the CPU seconds a second it used over
 * that span (its start-up left out), so that a grab that fell behind shows.
 * The grabber is this process's child, never in the program's process tree.
 * A grabber whose frames come without wall-clock times fails `ready`, or
 * later `failure()`.
 */
export function watchRegion(display, region, { framerate = 60, onFrame }) {
  checkRegion(region);
  const child = track(
    spawn(
      "ffmpeg",
      [
        ...grabInput(display, region, framerate),
        "-copyts",
        "-fps_mode",
        "passthrough",
        "-vf",
        "showinfo",
        "-flush_packets",
        "1",
        ...rawOutput,
      ],
      { stdio: ["ignore", "pipe", "pipe"] },
    ),
  );
  const size = region.width * region.height * PIXEL;
  const times = [];
  const pictures = [];
  let unit = null;
  let pending = Buffer.alloc(0);
  let index = 0;
  let first = null;
  let cpuAtFirst = null;
  let last = null;
  let failure = null;
  let stderrTail = "";
  let readyResolve;
  let readyReject;
  const ready = new Promise((resolve, reject) => {
    readyResolve = resolve;
    readyReject = reject;
  });
  ready.catch(() => {});

  // Pictures come on the pipe and their times on the log; the log line of a
  // frame is written before its picture, but the two streams are read apart.
  const fail = (error) => {
    failure ??= error;
    readyReject(failure);
  };
  const pair = () => {
    while (times.length > 0 && pictures.length > 0) {
      const at = times.shift();
      const data = pictures.shift();
      if (index === 0) {
        first = at;
        cpuAtFirst = cpuSecondsOf(child.pid);
        readyResolve();
      }
      last = at;
      try {
        onFrame({ data, at, index });
      } catch (error) {
        failure ??= error;
      }
      index += 1;
    }
    if (pictures.length > 2 * framerate)
      fail(new Error("the grabber's log gives no time for its frames"));
  };
  child.stdout.on("data", (chunk) => {
    pending = pending.length === 0 ? chunk : Buffer.concat([pending, chunk]);
    while (pending.length >= size) {
      pictures.push(Buffer.from(pending.subarray(0, size)));
      pending = pending.subarray(size);
    }
    pair();
  });
  const log = readline.createInterface({ input: child.stderr });
  log.on("line", (line) => {
    stderrTail = (stderrTail + "\n" + line).slice(-600);
    if (!line.includes("Parsed_showinfo")) return;
    const base = / config in time_base: (\d+)\/(\d+)/.exec(line);
    if (base !== null) {
      unit = (Number(base[1]) / Number(base[2])) * 1000;
      return;
    }
    const frame = / n: *\d+ pts: *(-?\d+) /.exec(line);
    if (frame === null || unit === null) return;
    const at = Number(frame[1]) * unit;
    // A grabber that does not stamp the wall clock would give times that
    // read as nonsense latencies: refuse them.
    if (Math.abs(at - Date.now()) > 60_000) {
      fail(new Error(`the grabber's frame time ${at} is not the wall clock`));
      return;
    }
    times.push(at);
    pair();
  });
  const exited = once(child, "exit");
  exited.then(([code, signal]) => {
    if (index === 0)
      readyReject(
        new Error(
          `the grab of ${JSON.stringify(region)} on ${display} ended (${code ?? signal}) before a frame: ${stderrTail}`,
        ),
      );
  });
  let stopping = null;
  const stop = () => {
    stopping ??= (async () => {
      const cpuAtLast = cpuSecondsOf(child.pid);
      if (child.exitCode === null && child.signalCode === null) {
        process.kill(child.pid, "SIGTERM");
        const timer = setTimeout(() => {
          if (child.exitCode === null && child.signalCode === null)
            process.kill(child.pid, "SIGKILL");
        }, 3000);
        await exited;
        clearTimeout(timer);
      }
      const spanMs = first === null ? 0 : last - first;
      const steady = index > 1 && cpuAtFirst !== null && cpuAtLast !== null;
      return {
        frames: index,
        spanMs,
        fps: index > 1 ? ((index - 1) * 1000) / spanMs : 0,
        cpuPerSecond: steady
          ? (cpuAtLast - cpuAtFirst) / (spanMs / 1000)
          : null,
      };
    })();
    return stopping;
  };
  return {
    pid: child.pid,
    ready,
    stop,
    /** The first error a frame handler threw, or a bad time from the grabber. */
    failure: () => failure,
  };
}

// ---------------------------------------------------------------------------
// The robot's picture on the screen.

/**
 * A page script (the body of an async function) that says where in the
 * page the picture of the video element `element` (a page expression)
 * shows: the box of what shows it (the page's canvas standing over the
 * element where there is one, else the element, whose box the program
 * fills when it draws the picture itself), the picture's own size, whether
 * it is muted and the screen's size; null while the element has no picture
 * size yet or shows no box (hidden, or not laid out yet). `placePicture`
 * puts what it returns on the screen.
 */
export const pictureInPage = (element) =>
  `const v = ${element};
   if (!v || !(v.videoWidth > 0)) return null;
   const next = v.nextElementSibling;
   const shown = next !== null && next.classList.contains("rc-video-surface") ? next : v;
   const r = shown.getBoundingClientRect();
   if (!(r.width > 0 && r.height > 0)) return null;
   return { box: [r.left, r.top, r.width, r.height], video: [v.videoWidth, v.videoHeight],
            muted: v.muted, screen: [screen.width, screen.height] };`;

/**
 * The picture `seen` in a page (as `pictureInPage` gives it) whose top-left
 * corner lies at `origin` ([x, y] in root coordinates): the picture fitted
 * into its box as `object-fit: contain` does, on the screen. Returns
 * `{ x, y, width, height, videoWidth, videoHeight, muted, screen: [width,
 * height] }`. Page pixels are taken as screen pixels.
 */
export function placePicture(origin, seen) {
  const [left, top, boxWidth, boxHeight] = seen.box;
  const [videoWidth, videoHeight] = seen.video;
  const scale = Math.min(boxWidth / videoWidth, boxHeight / videoHeight);
  const width = videoWidth * scale;
  const height = videoHeight * scale;
  return {
    x: origin[0] + left + (boxWidth - width) / 2,
    y: origin[1] + top + (boxHeight - height) / 2,
    width,
    height,
    videoWidth,
    videoHeight,
    muted: seen.muted,
    screen: seen.screen,
  };
}

/**
 * Where the picture of the video element `element` (a page expression) of
 * window `label` lies on the screen (`placePicture`), or null while the
 * element has no picture size yet. The program does not zoom its page.
 */
export async function pictureOnScreen(probe, element, label = "main") {
  const windows = await probe.windows();
  const window = windows.find((w) => w.label === label);
  if (window?.origin == null)
    throw new Error(`window ${label} is not on screen`);
  const seen = await probe.eval(pictureInPage(element), label);
  return seen === null ? null : placePicture(window.origin, seen);
}

/**
 * The smallest whole-pixel region that holds the rows `fromRow` up to the
 * bottom of `picture` (in the picture's own pixels), cut to the screen.
 */
export function pictureRegion(picture, fromRow = 0) {
  const scale = picture.width / picture.videoWidth;
  const [screenWidth, screenHeight] = picture.screen;
  const x = Math.max(0, Math.floor(picture.x));
  const y = Math.max(0, Math.floor(picture.y + fromRow * scale));
  const right = Math.min(screenWidth, Math.ceil(picture.x + picture.width));
  const bottom = Math.min(screenHeight, Math.ceil(picture.y + picture.height));
  if (right <= x || bottom <= y)
    throw new Error(
      `the picture is off the screen: ${JSON.stringify(picture)}`,
    );
  return { x, y, width: right - x, height: bottom - y };
}

/** The region that holds the picture's stamp row (testing/hub/media/stamp.mjs). */
export function stampRegion(picture) {
  const { top } = stampLayout(picture.videoWidth, picture.videoHeight);
  return pictureRegion(picture, top);
}

/**
 * Luma (0..255) at the picture's own pixel (x, y), read from `grab` (a
 * region of the screen as `grabRegion` or `watchRegion` gives it, whose
 * `x` and `y` are the region's) by the screen pixel the point falls on;
 * 0 off the region.
 */
export function pictureLuma(picture, grab) {
  const scale = picture.width / picture.videoWidth;
  return (x, y) => {
    const sx = Math.floor(picture.x + (x + 0.5) * scale) - grab.x;
    const sy = Math.floor(picture.y + (y + 0.5) * scale) - grab.y;
    if (sx < 0 || sy < 0 || sx >= grab.width || sy >= grab.height) return 0;
    const i = (sy * grab.width + sx) * PIXEL;
    return (
      0.114 * grab.data[i] + 0.587 * grab.data[i + 1] + 0.299 * grab.data[i + 2]
    );
  };
}

/** The robot's stamp `{ frame, timeMs }` on the picture in `grab`, or null. */
export function stampOnScreen(picture, grab) {
  return readStamp(
    pictureLuma(picture, grab),
    picture.videoWidth,
    picture.videoHeight,
  );
}

/**
 * Watches the stamp row of `picture` on `display` and takes each frame
 * number once, at the first grab that shows it, as `[grabbedAt, stampMs]`,
 * for `ms` after the first grab or until `count` distinct frames.
 * `started` resolves once the grab runs; `finished` with what was seen and
 * the grab's own figures (`grab`), or rejects after `timeoutMs`.
 */
export function watchStamps(
  display,
  picture,
  { ms, count, timeoutMs, framerate = 60 },
) {
  const region = stampRegion(picture);
  const seen = { frames: [], polls: 0, unreadable: 0, repeated: 0, skipped: 0 };
  let lastFrame = null;
  let startedAt = null;
  let settle;
  const done = new Promise((resolve) => (settle = resolve));
  const watch = watchRegion(display, region, {
    framerate,
    onFrame: ({ data, at }) => {
      startedAt ??= at;
      seen.polls += 1;
      const stamp = stampOnScreen(picture, { ...region, data });
      if (stamp === null) seen.unreadable += 1;
      else if (stamp.frame === lastFrame) seen.repeated += 1;
      else {
        if (lastFrame !== null && stamp.frame > lastFrame + 1)
          seen.skipped += stamp.frame - lastFrame - 1;
        seen.frames.push([at, stamp.timeMs]);
        lastFrame = stamp.frame;
      }
      if (
        (count !== undefined && seen.frames.length >= count) ||
        (ms !== undefined && at - startedAt >= ms)
      )
        settle(at);
    },
  });
  const finished = (async () => {
    let timer;
    const timedOut = new Promise(
      (resolve) => (timer = setTimeout(() => resolve(null), timeoutMs)),
    );
    try {
      await watch.ready;
      const endedAt = await Promise.race([done, timedOut]);
      const grab = await watch.stop();
      if (watch.failure() !== null) throw watch.failure();
      if (endedAt === null)
        throw new Error(`only ${seen.frames.length} frames in ${timeoutMs} ms`);
      return { ...seen, wallMs: endedAt - startedAt, grab };
    } finally {
      clearTimeout(timer);
      await watch.stop();
    }
  })();
  // A caller whose wait for the start fails does not wait for the end.
  finished.catch(() => {});
  return { started: watch.ready, finished };
}
