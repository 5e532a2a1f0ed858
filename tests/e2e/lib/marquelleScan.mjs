// The badge scan as an operator drives it, for the end-to-end tests of both
// engines. `evaluate(script)` runs `script` as the body of an async function
// in the page (Chromium's page or the window's test probe) and resolves
// with its value.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";

import { artifactsDir } from "./artifacts.mjs";

/**
 * Has the stand-in robot offer only its smallest video profile. Its encoder
 * runs on this machine, where a real robot's runs on the robot: at 720p30 it
 * takes about a core, which on a small machine starves the page's worker of
 * the time to start and match within the scan's deadlines. The badge hangs
 * in the scene at the same angle of view in every profile.
 */
export function lightRobotVideo(services) {
  services.list
    .find((s) => s.name === "hub")
    .server.controls.media.setProfiles(["544p25"]);
}

/**
 * Page script: presses the scan key when it is enabled; false while it is
 * missing or disabled (the live video is not there).
 */
export const pressScanKey = `
  const key = document.querySelector(".rc-scan-key");
  if (!key || key.disabled) return false;
  key.click();
  return true;`;

/**
 * Page script: presses the scan key to start a scan once the video shows
 * the robot's pictures, as an operator would; false until then (the video
 * is being remade after a reconnection, and the key may already be on).
 */
const pressScanKeyOnPicture = `
  const video = document.querySelector("video.rc-video-p4");
  if (!video?.srcObject || video.readyState < 2 || video.videoWidth === 0) return false;
  ${pressScanKey}`;

/** Page script: the scan's status, answered frames, last log line, card and drawn frames. */
export const scanStatus = `
  const video = document.querySelector("video.rc-video-p4");
  const frames = [...document.querySelectorAll(".rc-marquelle-frame")].map((g) => ({
    id: g.getAttribute("data-marquelle-id"),
    track: g.getAttribute("data-track-id"),
  }));
  return {
    status: video?.dataset.visionStatus ?? null,
    answered: Number(video?.dataset.visionFrames ?? 0),
    matches: Number(video?.dataset.visionMatches ?? 0),
    processingMs: Number(video?.dataset.visionProcessingMs ?? 0),
    log: document.querySelector(".rc-console-message")?.textContent ?? null,
    video: video ? [video.readyState, video.paused, video.videoWidth, Boolean(video.srcObject)].join(" ") : null,
    placeholder: document.querySelector(".rc-video-placeholder")?.textContent ?? null,
    held: document.querySelector('[aria-label="Identified marquelle"]')?.getAttribute("data-marquelle-id") ?? null,
    frames,
  };`;

/** Statuses that end an attempt; the operator is told to try again. */
const endings = new Set(["unavailable", "not-found", "lost", "no-frame"]);
/** Statuses of a running attempt; any other after one of these ends it. */
const running = new Set(["loading", "searching", "tracking"]);

/** A press whose attempt is not seen running by then went back to idle at once. */
const RESTARTED_MS = 5000;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Ends the scan attempts: what each attempt that did not count ended with. */
function gaveUp(why, ended) {
  return new Error(`${why}; attempts: ${ended.join(", ") || "none"}`);
}

const describe = (now) =>
  `${now.status} after ${now.answered} answers, the last with ${now.matches} matches in ${now.processingMs} ms (${now.log}; video ${now.video}; ${now.placeholder})`;

/**
 * Presses the scan key until the badge `id` is framed while the scan
 * tracks it, as an operator would after "TRY AGAIN": on a loaded machine
 * the worker may miss its start deadline or an identify may find nothing.
 * A badge still held from an earlier attempt is first cleared by the key.
 * Each attempt is bounded by the controller's own deadlines; the whole by
 * `run.deadline` and `run.presses`, and each attempt's ending goes to
 * `run.ended`. Resolves with the frame's track id and the answered-frame
 * count at that moment.
 */
async function scanUntilFound(evaluate, id, run) {
  const press = async (script) => {
    while (!(await evaluate(script))) {
      if (Date.now() > run.deadline)
        throw gaveUp(
          `the scan key stayed disabled or the video blank: ${JSON.stringify(await evaluate(scanStatus))}`,
          run.ended,
        );
      await pause(250);
    }
  };
  while (run.presses > 0) {
    if ((await evaluate(scanStatus)).held !== null) {
      await press(pressScanKey);
      await pause(250);
    }
    await press(pressScanKeyOnPicture);
    run.presses -= 1;
    const pressedAt = Date.now();
    let started = false;
    let ready = false;
    let last;
    for (;;) {
      if (Date.now() > run.deadline)
        throw gaveUp(
          `no badge framed in time: ${JSON.stringify(last)}`,
          run.ended,
        );
      last = await evaluate(scanStatus);
      const frame = last.frames.find((f) => f.id === id);
      if (last.status === "tracking" && frame)
        return { trackId: frame.track, answered: last.answered };
      // When the worker took the catalogue, seen at this loop's pace.
      if (
        !ready &&
        (last.status === "searching" || last.status === "tracking")
      ) {
        ready = true;
        run.readyMs.push(Date.now() - pressedAt);
      }
      if (running.has(last.status)) started = true;
      else if (started || endings.has(last.status)) break;
      // The video was remade just as the key was pressed (a reconnection
      // under load): the attempt went back to idle before it was seen to
      // start, and the operator, seeing no scan, presses again.
      else if (Date.now() - pressedAt > RESTARTED_MS) break;
      await pause(250);
    }
    run.ended.push(describe(last));
  }
  throw gaveUp("no badge framed", run.ended);
}

/**
 * Waits until `count` more frames than at `found` are answered while the
 * scan keeps tracking. Resolves with whether the badge's frame kept its
 * track and the last status, or with null when tracking ended first.
 */
async function trackedAnswers(evaluate, found, count, run) {
  for (;;) {
    const now = await evaluate(scanStatus);
    if (now.status !== "tracking") {
      run.ended.push(`tracking ${describe(now)}`);
      return null;
    }
    if (now.answered >= found.answered + count) {
      return {
        sameTrack: now.frames.some((f) => f.track === found.trackId),
        last: now,
      };
    }
    if (Date.now() > run.deadline)
      throw gaveUp(
        `only ${now.answered - found.answered} tracking answers in time: ${JSON.stringify(now)}`,
        run.ended,
      );
    await pause(100);
  }
}

/** Page script: the card's badge id and text, or null without a card. */
const cardShown = `
  const card = document.querySelector('[role="group"][aria-label="Identified marquelle"]');
  return card ? { id: card.getAttribute("data-marquelle-id"), text: card.textContent } : null;`;

/**
 * The operator's whole scan on the control screen that `probe` (with
 * `eval`, `waitFor` and `snapshot`) shows: the scan finds and frames the
 * badge `id`, the card shows its record, tracking goes on under the same
 * track for a few answers, and pressing the key again drops the badge and
 * stops the scan. An attempt whose tracking ends early (each answer must
 * come within the controller's 500 ms, which a loaded machine misses) is
 * tried again, as an operator would. Every attempt starts the recognition
 * runtime afresh and its first identifies run on cold code: on a small
 * machine some attempts end "NO MATCH" or "SCAN UNAVAILABLE" before one
 * finds the badge, so the presses allow for several of those and the
 * deadline bounds the whole. A screenshot of the framed badge goes under
 * test-artifacts/ as `shot`. `whileTracking(t)`, when given, runs while the
 * badge is tracked, before the scan is stopped.
 */
export async function scanAndTrack(
  t,
  probe,
  id,
  shot,
  { presses = 10, timeoutMs = 240_000, whileTracking = null } = {},
) {
  await probe.waitFor(
    `return document.querySelector("video.rc-video-p4")?.videoWidth > 0;`,
    { timeout: 45_000 },
  );
  await probe.waitFor(
    `return document.querySelector(".rc-scan-key")?.disabled === false;`,
    { timeout: 15_000 },
  );
  const evaluate = (script) => probe.eval(script);
  const run = {
    deadline: Date.now() + timeoutMs,
    presses,
    ended: [],
    readyMs: [],
  };
  for (;;) {
    const found = await scanUntilFound(evaluate, id, run);
    const card = await probe.waitFor(cardShown, { timeout: 5_000 });
    assert.equal(card.id, id);
    assert.match(card.text, /BEARERS/);

    // Tracking goes on: answers keep coming and the frame keeps its track.
    const tracked = await trackedAnswers(evaluate, found, 3, run);
    if (tracked === null) continue;
    t.diagnostic(
      `tracked after ${presses - run.presses} press(es), ready (press to searching) ` +
        `after ${run.readyMs.join(", ") || "-"} ms; ${run.ended.join(", ") || "no attempt ended"}`,
    );
    assert.ok(
      tracked.sameTrack,
      `the frame's track changed: ${JSON.stringify(tracked)}`,
    );
    assert.equal(tracked.last.held, id);
    break;
  }
  mkdirSync(artifactsDir, { recursive: true });
  await probe.snapshot(path.join(artifactsDir, `${shot}.png`));
  await whileTracking?.(t);

  // Pressing the key again drops the badge and stops the scan.
  await probe.eval(pressScanKey);
  await probe.waitFor(
    `return document.querySelector('[aria-label="Identified marquelle"]') === null
      && document.querySelector(".rc-marquelle-frame") === null;`,
  );
  assert.equal((await probe.eval(scanStatus)).status, "idle");
}
