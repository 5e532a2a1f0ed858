// The badge scan as an operator drives it, for the end-to-end tests of both
// engines. `evaluate(script)` runs `script` as the body of an async function
// in the page (Chromium's page or the window's test probe) and resolves
// with its value.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";

import { artifactsDir } from "./artifacts.mjs";

/**
 * Page script: presses the scan key when it is enabled; false while it is
 * missing or disabled (the live video is not there).
 */
export const pressScanKey = `
  const key = document.querySelector(".rc-scan-key");
  if (!key || key.disabled) return false;
  key.click();
  return true;`;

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

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Presses the scan key until the badge `id` is framed while the scan
 * tracks it, as an operator would after "TRY AGAIN": on a loaded machine
 * the worker may miss its start deadline or an identify may find nothing.
 * Each attempt is bounded by the controller's own deadlines; the whole by
 * `timeoutMs`. Resolves with the presses, the attempts' endings, the
 * frame's track id and the answered-frame count at that moment.
 */
export async function scanUntilFound(
  evaluate,
  id,
  { presses = 3, timeoutMs = 150_000 } = {},
) {
  const deadline = Date.now() + timeoutMs;
  const ended = [];
  let pressed = 0;
  let last = null;
  const press = async () => {
    while (!(await evaluate(pressScanKey))) {
      if (Date.now() > deadline) {
        throw new Error(
          `the scan key stayed disabled: ${JSON.stringify(await evaluate(scanStatus))}`,
        );
      }
      await pause(250);
    }
  };
  while (pressed < presses) {
    if (last?.held !== null && last?.held !== undefined) {
      // A badge found and lost again is still held: the key first clears it.
      await press();
      await pause(250);
    }
    await press();
    pressed += 1;
    let started = false;
    for (;;) {
      if (Date.now() > deadline) {
        throw new Error(
          `no badge framed in ${timeoutMs} ms: ${JSON.stringify({ ended, last })}`,
        );
      }
      last = await evaluate(scanStatus);
      const frame = last.frames.find((f) => f.id === id);
      if (last.status === "tracking" && frame) {
        return {
          presses: pressed,
          ended,
          trackId: frame.track,
          answered: last.answered,
        };
      }
      if (running.has(last.status)) started = true;
      else if (started || endings.has(last.status)) break;
      await pause(250);
    }
    ended.push(
      `${last.status} after ${last.answered} answers (${last.log}; video ${last.video}; ${last.placeholder})`,
    );
  }
  throw new Error(
    `no badge framed after ${presses} presses: ${ended.join(", ")}`,
  );
}

/**
 * Waits until `count` more frames than at `found` are answered while the
 * scan keeps tracking; fails at once when the attempt ends. Resolves with
 * whether the badge's frame kept its track and the last status.
 */
export async function trackedAnswers(
  evaluate,
  found,
  count,
  { timeoutMs = 30_000 } = {},
) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const now = await evaluate(scanStatus);
    if (now.status !== "tracking") {
      throw new Error(
        `tracking ended after ${now.answered - found.answered} answers: ${JSON.stringify(now)}`,
      );
    }
    if (now.answered >= found.answered + count) {
      return {
        sameTrack: now.frames.some((f) => f.track === found.trackId),
        last: now,
      };
    }
    if (Date.now() > deadline) {
      throw new Error(
        `only ${now.answered - found.answered} answers in ${timeoutMs} ms: ${JSON.stringify(now)}`,
      );
    }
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
 * track, and pressing the key again drops the badge and stops the scan. A
 * screenshot of the framed badge goes under test-artifacts/ as `shot`.
 */
export async function scanAndTrack(t, probe, id, shot) {
  await probe.waitFor(
    `return document.querySelector("video.rc-video-p4")?.videoWidth > 0;`,
    { timeout: 45_000 },
  );
  await probe.waitFor(
    `return document.querySelector(".rc-scan-key")?.disabled === false;`,
    { timeout: 15_000 },
  );
  const evaluate = (script) => probe.eval(script);
  const found = await scanUntilFound(evaluate, id);
  t.diagnostic(
    `found after ${found.presses} press(es); ${found.ended.join(", ") || "no attempt ended"}`,
  );
  const card = await probe.waitFor(cardShown, { timeout: 5_000 });
  assert.equal(card.id, id);
  assert.match(card.text, /BEARERS/);

  // Tracking goes on: answers keep coming and the frame keeps its track.
  const tracked = await trackedAnswers(evaluate, found, 5);
  assert.ok(
    tracked.sameTrack,
    `the frame's track changed: ${JSON.stringify(tracked)}`,
  );
  assert.equal(tracked.last.held, id);
  mkdirSync(artifactsDir, { recursive: true });
  await probe.snapshot(path.join(artifactsDir, `${shot}.png`));

  // Pressing the key again drops the badge and stops the scan.
  await probe.eval(pressScanKey);
  await probe.waitFor(
    `return document.querySelector('[aria-label="Identified marquelle"]') === null
      && document.querySelector(".rc-marquelle-frame") === null;`,
  );
  assert.equal((await probe.eval(scanStatus)).status, "idle");
}
