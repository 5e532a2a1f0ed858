// The robot's video on the shipped control screen in the real program
// window: the page's own robot session runs through the shell's native peer
// connections (the engine has none of its own) against the stand-in hub's
// simulated robot media. The operator is signed in through the page's
// storage and opens the demo robot from the menu; its picture shows in the
// screen's video element and moves. A screenshot goes under test-artifacts/.
// The robot's microphone is heard once the element is unmuted; that window
// plays into a private sound server, since the engine's audio stays
// suspended where there is none.
//
// Run as root, the test re-runs itself inside a network namespace that holds
// only loopback, so no packet can leave the machine.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { until } from "../../testing/lib/until.mjs";
import { startServices } from "../../testing/services.mjs";
import { artifactsDir } from "./lib/artifacts.mjs";
import { isolate, rerunIsolated } from "./lib/isolate.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { lookAtVideo } from "./lib/picture.mjs";
import { describeRobotMedia } from "./lib/reconnect.mjs";
import { openControlFromMenu, reloadPage, signInByStorage } from "./lib/signedIn.mjs";
import { loudestPlayed, startDesktop } from "./lib/window.mjs";

const self = fileURLToPath(import.meta.url);
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const robotId = "TSD-9651";

// Two looks at the element half a second apart.
const VIDEO = `document.querySelector("video.rc-video-p4")`;

// In-page helper: a page promise that fails after 5 s, and any failure names
// its step, so a stuck or refused audio clock reads as such instead of as the
// probe's own timeout or a bare engine error.
const WITHIN = `
  const within = (promise, step, ms = 5000) => Promise.race([
    promise.catch((error) => { throw new Error(step + ": " + error); }),
    new Promise((_, reject) => setTimeout(() => reject(new Error(step + ": timed out after " + ms + " ms")), ms)),
  ]);`;

// Unmutes and plays the element as the session does when the operator turns
// the robot's microphone on.
const UNMUTE = `${WITHIN}
  const v = document.querySelector("video.rc-video-p4");
  v.muted = false;
  // Like the session, try once more when a newly attached track interrupts
  // the first play with an AbortError.
  // The element's player takes the stream again for the unmuted play, which
  // on a loaded machine has taken over 3 s.
  const play = () => within(v.play(), "playing the unmuted element", 15000);
  await play().catch(async (error) => {
    if (!String(error).includes("AbortError")) throw error;
    await new Promise((resolve) => setTimeout(resolve, 250));
    await play();
  });
  return { muted: v.muted, paused: v.paused };`;

// Listens to the element's audio track in an audio context of the test's
// own (the one before, if any, is closed once the new one runs: closed
// first, the engine has left the next one unstarted); keeps the analyser on
// the window so that later looks read the same one.
const LISTEN = `${WITHIN}
  const before = window.__robotAudioListener;
  const v = document.querySelector("video.rc-video-p4");
  const [track] = v.srcObject.getAudioTracks();
  const context = new AudioContext();
  window.__robotAudioListener = context;
  // Like the unmuted play, starting a context starts the engine's audio
  // output anew, which on a loaded machine has taken over 5 s.
  await within(context.resume(), "resuming the listening audio context", 15000);
  await before?.close().catch(() => undefined);
  const analyser = context.createAnalyser();
  analyser.fftSize = 2048;
  context.createMediaStreamSource(new MediaStream([track])).connect(analyser);
  window.__robotAudioLevel = () => {
    const data = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(data);
    let sum = 0;
    for (const x of data) sum += x * x;
    return Math.sqrt(sum / data.length);
  };
  return context.state;`;

// Ten readings of the level, 100 ms apart, and the ms between them.
const READINGS = `
  const levels = [];
  const gaps = [];
  let last = performance.now();
  for (let i = 0; i < 10; i += 1) {
    levels.push(window.__robotAudioLevel());
    await new Promise((resolve) => setTimeout(resolve, 100));
    const now = performance.now();
    gaps.push(Math.round(now - last));
    last = now;
  }
  return { levels, gaps };`;

const AUDIBLE = 0.01;

// Keeps the page's audio contexts and counts the packets scheduled on them,
// so that a robot that goes unheard tells a clock that stalls or crawls from
// packets that are never scheduled and from a track that carries nothing.
const WATCH_AUDIO = `
  const Native = window.AudioContext;
  const contexts = (window.__audioContexts = []);
  window.AudioContext = class extends Native {
    constructor(...args) {
      super(...args);
      contexts.push(this);
    }
  };
  const starts = (window.__audioStarts = { count: 0, ahead: 0, context: null });
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (when = 0, ...rest) {
    starts.count += 1;
    starts.ahead = when - this.context.currentTime;
    starts.context = this.context;
    return start.call(this, when, ...rest);
  };
  return true;`;

// Over one second of the page's clock: how far each audio context's clock
// moved, how many packets were scheduled, and whether the context they were
// scheduled on (the program's) ran all along.
const AUDIO_CLOCKS = `
  const contexts = window.__audioContexts ?? [];
  const starts = window.__audioStarts ?? { count: 0, ahead: 0 };
  const before = contexts.map((c) => c.currentTime);
  const count = starts.count;
  const t0 = performance.now();
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const ms = performance.now() - t0;
  const played = starts.context;
  const at = contexts.indexOf(played);
  return {
    ms: Math.round(ms),
    scheduled: starts.count - count,
    programPlays:
      played != null && played.state === "running" && at >= 0 && played.currentTime - before[at] > ms / 2000 &&
      starts.count - count > 0,
    lastAheadMs: Math.round(starts.ahead * 1000),
    contexts: contexts.map((c, i) => ({
      rate: c.sampleRate,
      state: c.state,
      movedMs: Math.round((c.currentTime - before[i]) * 1000),
    })),
  };`;

/**
 * Starts the stand-ins and a signed-in program window (with a sound server
 * when `audio`) before the suite's tests and stops them after. Returns the
 * suite's context: `hub` and `desktop` once started.
 */
function signedInWindow({ audio = false } = {}) {
  const context = { services: null, hub: null, desktop: null };
  before(async () => {
    context.services = await startServices(deployment, { demo: true });
    context.hub = context.services.list.find((s) => s.name === "hub").server;
    context.desktop = await startDesktop({ audio });
    await signInByStorage(context.desktop.app.probe);
  });
  after(async () => {
    await context.desktop?.stop();
    await context.services?.stop();
  });
  return context;
}

if (isolate) {
  rerunIsolated(self, "the robot's video in the program window", 420000);
} else {
  describe("the robot's video in the program window", () => {
    let services;
    let hub;
    let desktop;

    before(async () => {
      services = await startServices(deployment, { demo: true });
      hub = services.list.find((s) => s.name === "hub").server;
      desktop = await startDesktop();
      const { probe } = desktop.app;
      await signInByStorage(probe);
    });

    after(async () => {
      await desktop?.stop();
      await services?.stop();
    });

    it("shows the demo robot's moving picture on the control screen", async () => {
      const { probe } = desktop.app;
      assert.equal(await openControlFromMenu(probe), robotId);

      // The session's tracks reach the element through the shell's peer
      // connection and the page's decoder.
      try {
        await probe.waitFor(`return document.querySelector("video.rc-video-p4")?.videoWidth > 0;`, {
          timeout: 30000,
        });
      } catch (error) {
        // What the screen and the hub saw, to tell a session that never
        // connected from a picture that never decoded.
        const screen = await probe.eval(`const v = document.querySelector("video");
          return { video: v && { className: v.className, readyState: v.readyState,
            tracks: v.srcObject ? v.srcObject.getTracks().map((t) => t.kind + ":" + t.readyState) : null },
            placeholder: document.querySelector(".rc-video-placeholder")?.textContent ?? null };`);
        const sessions = hub.controls.media.sessions().map((s) => s.state ?? s);
        throw new Error(`${error.message}\nscreen: ${JSON.stringify(screen)}\nhub sessions: ${JSON.stringify(sessions)}`);
      }
      assert.equal(await probe.eval(`return document.querySelectorAll(".rc-video-placeholder").length;`), 0);
      const shown = await lookAtVideo({ probe, display: desktop.display.display }, VIDEO);
      assert.deepEqual(shown.size, [1280, 720]);
      assert.equal(shown.muted, true);
      assert.ok(shown.changed > 100, `only ${shown.changed} pixels changed in half a second`);
      assert.ok(shown.lit > 0.5, `only ${Math.round(shown.lit * 100)}% of the picture is lit`);
      assert.equal(hub.controls.media.sessions().length, 1);
      // The window draws the picture itself, under the page: the look above
      // read it through the page's instruments and scan lines.
      assert.equal(await probe.eval(`return document.documentElement.hasAttribute("data-native-video");`), true);

      mkdirSync(artifactsDir, { recursive: true });
      await probe.eval(`await document.fonts.ready; return true;`);
      await probe.snapshot(path.join(artifactsDir, "window-video-1280x800.png"));

      // Leaving closes the robot's session on both sides.
      await probe.eval(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true }));
        return true;`);
      await until(() => hub.controls.media.sessions().length === 0, {
        what: "the robot's media session closed",
      });
      // The menu takes its colour back.
      assert.equal(await probe.eval(`return document.documentElement.hasAttribute("data-native-video");`), false);
    });
  });
}

if (!isolate) {
  describe("the robot's audio in the program window", () => {
    const context = signedInWindow({ audio: true });

    it("plays the robot's audio once the element is unmuted", async (t) => {
      const { hub, desktop } = context;
      const { probe } = desktop.app;
      // Without the menu's music and cues, what the sound server plays is
      // the robot.
      await reloadPage(
        probe,
        `localStorage.setItem("tormvale.systemSettings.v1", JSON.stringify({ musicEnabled: false, sfxEnabled: false }));`,
      );
      await probe.eval(WATCH_AUDIO);
      assert.equal(await openControlFromMenu(probe), robotId);
      await probe
        .waitFor(`return document.querySelector("video.rc-video-p4")?.srcObject?.getAudioTracks().length > 0;`, {
          timeout: 30000,
        })
        .catch((error) => {
          throw new Error(`${error.message}\nthe robot's media sessions: ${describeRobotMedia(hub)}`);
        });
      await until(() => hub.controls.media.sessions()[0]?.sendsAudio === true, {
        what: "the robot sending audio",
      });
      assert.equal(await probe.eval(`return document.querySelector("video.rc-video-p4").muted;`), true);
      const muted = await loudestPlayed(desktop.sound, 1000);

      assert.deepEqual(await probe.eval(UNMUTE), { muted: false, paused: false });
      // The track is read back through a second audio context, the test's
      // listener. This engine's bridge between two contexts' render clocks
      // can go silent for good on a busy machine (the program itself never
      // reads its tracks that way); so a listener that hears nothing while
      // the program schedules the robot's audio on a clock that runs is
      // replaced, twice at most, and the track must then carry the robot.
      // Readings are also taken again while the stand-in robot itself drops
      // sound: stalled on a loaded machine, it sends none for that long.
      const dropped = () => hub.controls.media.sessions()[0]?.soundDroppedMs ?? 0;
      const listens = async () => {
        assert.equal(await probe.eval(LISTEN), "running");
        const first = await probe
          .waitFor(`const level = window.__robotAudioLevel(); return level > ${AUDIBLE} && level;`, {
            timeout: 10000,
            interval: 100,
          })
          .catch((error) => error);
        if (first instanceof Error) return first.message;
        for (let take = 1; ; take += 1) {
          const droppedBefore = dropped();
          const { levels, gaps } = await probe.eval(READINGS);
          const audible = levels.filter((level) => level > AUDIBLE).length;
          if (audible >= 8) return null;
          const droppedMs = dropped() - droppedBefore;
          if (droppedMs > 0 && take < 3) continue;
          return (
            `only ${audible} of 10 readings were audible after ${first}: ${levels.join(", ")} ` +
            `(ms between readings: ${gaps.join(", ")}; the robot dropped ${droppedMs} ms of its sound)`
          );
        }
      };
      for (let listener = 1; ; listener += 1) {
        const failure = await listens();
        if (failure === null) break;
        const audio = await probe.eval(AUDIO_CLOCKS).catch((error) => ({ unreadable: error.message }));
        if (audio.programPlays === true && listener < 3) {
          t.diagnostic(`listener ${listener} replaced: ${failure}; the page's audio: ${JSON.stringify(audio)}`);
          continue;
        }
        assert.fail(
          `listener ${listener}: ${failure}\nthe page's audio over one second: ${JSON.stringify(audio)}; ` +
            `the robot's media sessions: ${describeRobotMedia(hub)}`,
        );
      }
      // And the element plays it out loud, not only carries it: the first
      // recording ends once the robot is heard, or after five seconds of
      // sound (a loaded machine may take a while to start the playback);
      // the second measures how loud it plays.
      const heard = await loudestPlayed(desktop.sound, 5000, { above: muted + 100 });
      assert.ok(heard > muted + 100, `the robot's audio at ${heard}, muted at ${muted}`);
      const unmuted = Math.max(heard, await loudestPlayed(desktop.sound, 1500));
      // Muted again, it is silent again: what the sound server still had
      // queued plays out first, which on a loaded machine can take longer
      // than one recording, so recordings go on until one is quiet.
      await probe.eval(`document.querySelector("video.rc-video-p4").muted = true; return true;`);
      const quietBy = Date.now() + 10_000;
      let mutedAgain = await loudestPlayed(desktop.sound, 1000);
      while (mutedAgain >= unmuted / 4 && Date.now() < quietBy)
        mutedAgain = await loudestPlayed(desktop.sound, 1000);
      assert.ok(mutedAgain < unmuted / 4, `the robot's audio at ${mutedAgain} once muted again, ${unmuted} unmuted`);
    });
  });
}

if (!isolate) {
  describe("a hub's malformed ICE servers in the program window", () => {
    const context = signedInWindow();

    it("keeps the program up and the picture coming when a TURN entry's username is null", async () => {
      const { hub, desktop } = context;
      const { probe } = desktop.app;
      hub.controls.media.setIceServers([
        { urls: ["turn:127.0.0.1:3478?transport=udp"], username: null, credential: "secret" },
      ]);
      assert.equal(await openControlFromMenu(probe), robotId);
      await until(() => hub.controls.media.sessions().some((s) => s.answered), {
        what: "the robot answering the window's offer",
        timeoutMs: 30000,
      });
      // The entry without a usable username is left out; the robot on this
      // machine is reached directly and its picture shows.
      await probe.waitFor(`return document.querySelector("video.rc-video-p4")?.videoWidth > 0;`, {
        timeout: 30000,
      });
      assert.equal(desktop.app.child.exitCode, null);
      assert.equal(desktop.app.child.signalCode, null);
    });
  });
}
