// The two sides of the robot-video benches: the program window and Chromium,
// each showing the same stand-in robot, and what both read from them (the
// stamps of the frames they show, the CPU time of their process trees).
// Both pictures are read off the X display, as the operator sees them
// (tests/e2e/lib/screen.mjs): the window's, and that of a headed Chromium
// whose window lies beside it on the same display (lib/headedChromium.mjs).
// `collectFrames` reads a page's picture inside the page instead, for
// benches whose Chromium runs without a screen.

import { rmSync } from "node:fs";

import { demoAccount } from "../../../testing/core/state.mjs";
import { readStamp } from "../../../testing/hub/media/stamp.mjs";
import { issueSessionToken } from "../../../testing/lib/token.mjs";
import { webrtcChromiumArgs } from "../../e2e/lib/netns.mjs";
import {
  grabRegion,
  pictureInPage,
  pictureOnScreen,
  placePicture,
  stampOnScreen,
  stampRegion,
  watchStamps,
} from "../../e2e/lib/screen.mjs";
import { startStaticServer } from "../../e2e/lib/server.mjs";
import {
  openControlFromMenu,
  signInByStorage,
} from "../../e2e/lib/signedIn.mjs";
import { startDesktop } from "../../e2e/lib/window.mjs";
import { launchHeadedChromium } from "./headedChromium.mjs";
import { buildBenchPage } from "./robotVideo.mjs";

export const ROBOT_ID = "TSD-9651";
/** The robot's default profile, which the session asks for. */
export const PROFILE = { id: "720p30", width: 1280, height: 720, fps: 30 };
/** The page's size on both sides: the program window's own. */
export const PAGE = { width: 1280, height: 800 };
/**
 * The display of the benches that show both sides: room for the window at
 * the top left and Chromium's window, with its bars above its page, beside it.
 */
export const SCREEN = { width: 2 * PAGE.width, height: PAGE.height + 200 };

// ---------------------------------------------------------------------------
// In the page.

/**
 * Collects the frames shown on the robot's picture for `ms` (or until
 * `count` distinct ones) by polling it on every animation frame: the stamp
 * row is copied out of what is visible and read, and each frame number is
 * taken once, at the first paint that shows it, as `[paintedAt, stampMs]`.
 * `source` names the picture: "control" (the control screen's: the
 * decoder's canvas where the window shows one, else the video element) or
 * "bench" (the video bench page's element). Runs in the page, where
 * `window.readStamp` is the stamp reader.
 */
export const collectFrames = ({ source, count, ms, timeoutMs }) =>
  new Promise((resolve, reject) => {
    const pick = () => {
      if (source === "bench") return window.mediaBench.video;
      const video = document.querySelector("video.rc-video-p4");
      const surface = video?.nextElementSibling;
      return surface?.classList.contains("rc-video-surface") ? surface : video;
    };
    const canvas = document.createElement("canvas");
    const context = canvas.getContext("2d", { willReadFrequently: true });
    const frames = [];
    let polls = 0;
    let unreadable = 0;
    let repeated = 0;
    let skipped = 0;
    let lastFrame = null;
    let done = false;
    const started = Date.now();
    const finish = () => {
      done = true;
      clearTimeout(timer);
      resolve({
        frames,
        polls,
        unreadable,
        repeated,
        skipped,
        wallMs: Date.now() - started,
      });
    };
    const timer = setTimeout(() => {
      done = true;
      reject(new Error(`only ${frames.length} frames in ${timeoutMs} ms`));
    }, timeoutMs);
    const poll = () => {
      if (done) return;
      const at = Date.now();
      polls += 1;
      const shown = pick();
      const width = shown.videoWidth ?? shown.width;
      const height = shown.videoHeight ?? shown.height;
      const cell = Math.floor(width / 88);
      if (cell >= 4) {
        const top = height - cell;
        if (canvas.width !== width || canvas.height !== cell) {
          canvas.width = width;
          canvas.height = cell;
        }
        context.drawImage(shown, 0, top, width, cell, 0, 0, width, cell);
        const pixels = context.getImageData(0, 0, width, cell).data;
        const lumaAt = (x, y) => {
          const i = ((y - top) * width + x) * 4;
          return (
            0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2]
          );
        };
        const stamp = window.readStamp(lumaAt, width, height);
        if (stamp === null) unreadable += 1;
        else if (stamp.frame === lastFrame) repeated += 1;
        else {
          if (lastFrame !== null && stamp.frame > lastFrame + 1)
            skipped += stamp.frame - lastFrame - 1;
          frames.push([at, stamp.timeMs]);
          lastFrame = stamp.frame;
        }
      }
      if (
        (count !== undefined && frames.length >= count) ||
        (ms !== undefined && at - started >= ms)
      ) {
        finish();
        return;
      }
      requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);
  });

// ---------------------------------------------------------------------------
// The sides.

/** The robot's picture on the control screen. */
const CONTROL_VIDEO = `document.querySelector("video.rc-video-p4")`;

/**
 * Checks that a still of `picture`'s stamp row on `display` reads as a
 * stamp (one of a few, should a grab catch a picture half drawn), so that a
 * picture taken to lie where it does not fails here rather than reading as
 * frames never shown; returns the picture.
 */
async function readableOnScreen(display, picture, what) {
  const region = stampRegion(picture);
  for (let tries = 0; tries < 5; tries += 1) {
    const still = await grabRegion(display, region);
    if (stampOnScreen(picture, still) !== null) return picture;
  }
  throw new Error(
    `no stamp where ${what} is taken to show the picture: ${JSON.stringify(picture)}`,
  );
}

/**
 * Reads the frames shown on the robot's picture in the program window off
 * the screen of `display`, where `probe` says the picture lies: each frame
 * number once, as `[grabbedAt, stampMs]`, at the first grab that shows it.
 * Takes `collectFrames`'s options (and the grab's `framerate`); resolves
 * once the grab runs with `{ finished }`, which resolves as `collectFrames`
 * does, with the grab's own figures (`grab`) beside.
 */
export async function watchWindowFrames(probe, display, options) {
  const picture = await pictureOnScreen(probe, CONTROL_VIDEO);
  if (picture === null) throw new Error("the control screen shows no picture");
  return watchPicture(display, picture, options);
}

/** Starts reading the stamps of `picture` on `display`; resolves once the grab runs, with `{ finished }`. */
async function watchPicture(display, picture, options) {
  const { started, finished } = watchStamps(display, picture, options);
  await started;
  return { finished };
}

/**
 * The program window on the control screen of the robot, its picture
 * showing, on a private display of `screen`'s size (the window's own size
 * unless given). `start(options)` begins reading its frames off the screen
 * (`watchWindowFrames`) and resolves once the reading runs; `window` is its
 * box on the screen, `picture` where its picture lies.
 */
export async function openWindowSide(cleanups, { screen } = {}) {
  const desktop = await startDesktop({ screen });
  cleanups.push(() => desktop.stop());
  const { probe } = desktop.app;
  const { display } = desktop.display;
  await signInByStorage(probe);
  const shown = await openControlFromMenu(probe);
  if (shown !== ROBOT_ID)
    throw new Error(`the control screen shows ${shown}, not ${ROBOT_ID}`);
  await probe.waitFor(
    `const v = document.querySelector("video.rc-video-p4");
     return v?.videoWidth === ${PROFILE.width} && v.videoHeight === ${PROFILE.height};`,
    { timeout: 30000 },
  );
  await probe.eval(`window.readStamp = ${readStamp.toString()}; return true;`);
  const main = (await probe.windows()).find((w) => w.label === "main");
  const picture = await readableOnScreen(
    display,
    await pictureOnScreen(probe, CONTROL_VIDEO),
    "the window",
  );
  return {
    label: "window",
    pid: desktop.app.child.pid,
    display,
    bus: desktop.bus.address,
    probe,
    window: {
      x: main.origin[0],
      y: main.origin[1],
      width: main.size[0],
      height: main.size[1],
    },
    picture,
    start: (options) => watchWindowFrames(probe, display, options),
  };
}

/**
 * Chromium on the video bench page (the real robot session, built with the
 * page's own Vite configuration), its element playing the robot's picture,
 * headed on `display` with its page of `PAGE`'s size at `x`, `y` on the
 * screen. `start(options)` begins reading its frames off the screen as
 * `watchWindowFrames` does the window's, with the same grab; `window` is
 * its window's box on the screen, `picture` where its picture lies.
 */
export async function openChromiumSide(
  hubOrigin,
  cleanups,
  { display, bus, x, y },
) {
  const benchDir = await buildBenchPage("quorvane-window-video-latency");
  cleanups.push(() => rmSync(benchDir, { recursive: true, force: true }));
  const site = await startStaticServer(benchDir);
  cleanups.push(() => site.close());
  const chromium = await launchHeadedChromium({
    display,
    bus,
    args: webrtcChromiumArgs,
    x,
    y,
    ...PAGE,
  });
  cleanups.push(() => chromium.close());
  const { context, page } = chromium;
  await context.addInitScript(
    (value) => {
      window.benchConfig = value;
    },
    {
      hubUrl: hubOrigin,
      token: issueSessionToken(demoAccount),
      robotId: ROBOT_ID,
      robotAudio: false,
    },
  );
  await context.addInitScript(`window.readStamp = ${readStamp.toString()};`);
  await page.goto(site.url);
  await page.waitForFunction(
    () => window.mediaBench?.state.video === true,
    null,
    { timeout: 20_000 },
  );
  const profile = await page.evaluate(() => window.mediaBench.state.profile);
  if (profile !== PROFILE.id)
    throw new Error(`the robot sent ${profile}, not ${PROFILE.id}`);
  await page.waitForFunction(
    ([w, h]) =>
      window.mediaBench.video.videoWidth === w &&
      window.mediaBench.video.videoHeight === h,
    [PROFILE.width, PROFILE.height],
    { timeout: 30_000 },
  );
  const seen = await page.evaluate(
    new Function(pictureInPage("window.mediaBench.video")),
  );
  const picture = await readableOnScreen(
    display,
    placePicture(chromium.origin, seen),
    "Chromium",
  );
  return {
    label: "Chromium",
    pid: chromium.pid,
    version: chromium.version,
    window: chromium.window,
    picture,
    /**
     * The video receiver's running totals (WebRTC statistics): frames
     * received, decoded and dropped, and the seconds frames spent in the
     * jitter buffer and the decoder, over every frame so far.
     */
    receiver: () =>
      page.evaluate(async () => {
        const totals = {
          received: 0,
          decoded: 0,
          dropped: 0,
          emitted: 0,
          jitterBufferSeconds: 0,
          targetSeconds: 0,
          minimumSeconds: 0,
          decodeSeconds: 0,
          audio: 0,
        };
        for (const pc of window.mediaBench.peers) {
          for (const s of (await pc.getStats()).values()) {
            if (s.type === "inbound-rtp" && s.kind === "audio")
              totals.audio += s.packetsReceived ?? 0;
            if (s.type !== "inbound-rtp" || s.kind !== "video") continue;
            totals.received += s.framesReceived ?? 0;
            totals.decoded += s.framesDecoded ?? 0;
            totals.dropped += s.framesDropped ?? 0;
            totals.emitted += s.jitterBufferEmittedCount ?? 0;
            totals.jitterBufferSeconds += s.jitterBufferDelay ?? 0;
            totals.targetSeconds += s.jitterBufferTargetDelay ?? 0;
            totals.minimumSeconds += s.jitterBufferMinimumDelay ?? 0;
            totals.decodeSeconds += s.totalDecodeTime ?? 0;
          }
        }
        return totals;
      }),
    start: (options) => watchPicture(display, picture, options),
  };
}
