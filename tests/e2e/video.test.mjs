// The robot's WebRTC media in Chromium against the stand-in hub and its
// werift robot peer: H.264 frames decode in the page, the robot's PCMA audio
// plays once the operator asks for it, a robot without the default profile
// still gets video, and the head-up instruments follow the robot's
// telemetry.
//
// The page under test is a small bench (fixtures/video) that wires the robot
// link, the media session, the video console and the instruments exactly as
// the control screen does, built from the page's sources with the page's own
// Vite configuration; the shipped screen only gains its media hook later.
//
// Run as root, the test re-runs itself in a network namespace of its own
// (lib/netns.mjs), so that no packet can leave the machine.

import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { demoAccount } from "../../testing/core/state.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { until } from "../../testing/lib/until.mjs";
import { startServices } from "../../testing/services.mjs";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { presentFrames } from "./lib/frames.mjs";
import { mustIsolate, runIsolated, webrtcChromiumArgs } from "./lib/netns.mjs";
import { openPage } from "./lib/page.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { startStaticServer } from "./lib/server.mjs";

const self = fileURLToPath(import.meta.url);
const isolate = mustIsolate();

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const robotId = "TSD-9651";

/** Builds the bench page into a fresh folder with the page's Vite configuration. */
async function buildBench() {
  const { build } = await import("vite");
  const outDir = mkdtempSync(path.join(tmpdir(), "quorvane-video-bench-"));
  await build({
    configFile: path.join(repoRoot, "ui", "vite.config.ts"),
    root: path.join(repoRoot, "tests", "e2e", "fixtures", "video"),
    // The page's own files (its sounds among them) at the paths it asks for.
    publicDir: path.join(repoRoot, "ui", "public"),
    logLevel: "warn",
    build: { outDir, emptyOutDir: true },
  });
  return outDir;
}

/** Inbound RTP statistics of the bench's newest peer connection, by kind. */
const inboundStats = () =>
  window.mediaBench.peers
    .at(-1)
    .getStats()
    .then((report) => {
      const byKind = {};
      const codecs = new Map();
      report.forEach((entry) => {
        if (entry.type === "codec") codecs.set(entry.id, entry.mimeType);
      });
      report.forEach((entry) => {
        if (entry.type !== "inbound-rtp") return;
        byKind[entry.kind] = {
          packetsReceived: entry.packetsReceived ?? 0,
          framesDecoded: entry.framesDecoded ?? 0,
          totalSamplesReceived: entry.totalSamplesReceived ?? 0,
          audioLevel: entry.audioLevel ?? 0,
          codec: codecs.get(entry.codecId) ?? null,
        };
      });
      return byKind;
    });

/** The inbound audio statistics, once the engine reports them with their codec. */
async function audioStats(page) {
  const deadline = Date.now() + 5000;
  for (;;) {
    const { audio } = await page.evaluate(inboundStats);
    if (audio?.codec) return audio;
    if (Date.now() > deadline) throw new Error("no inbound audio statistics");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

if (isolate) {
  runIsolated("robot media in Chromium (isolated network namespace)", self);
} else {
  describe("robot media in Chromium", () => {
    let services;
    let hub;
    let site;
    let browser;
    let benchDir;

    before(async () => {
      benchDir = await buildBench();
      services = await startServices(deployment, { demo: true });
      hub = services.list.find((s) => s.name === "hub").server;
      site = await startStaticServer(benchDir);
      browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: webrtcChromiumArgs });
    });

    after(async () => {
      await browser?.close();
      await site?.close();
      await services?.stop();
      if (benchDir) rmSync(benchDir, { recursive: true, force: true });
    });

    /** The bench, signed in as the demo operator, until the robot's video shows. */
    async function openBench(t, { robotAudio = false } = {}) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      t.after(() => context.close());
      const config = {
        hubUrl: hub.origin,
        token: issueSessionToken(demoAccount),
        robotId,
        robotAudio,
      };
      await context.addInitScript((value) => {
        window.benchConfig = value;
      }, config);
      const page = await openPage(t, context);
      await page.emulateMedia({ reducedMotion: "reduce" });
      await page.goto(site.url);
      await page.waitForFunction(() => window.mediaBench?.state.video === true, null, {
        timeout: 20_000,
      });
      return page;
    }

    it("decodes the robot's H.264 frames and presents them", async (t) => {
      const page = await openBench(t);
      const { advancing, ms } = await page.evaluate(presentFrames, {
        selector: null,
        count: 20,
        timeoutMs: 20_000,
      });
      assert.ok(advancing >= 20, `only ${advancing} presented frames moved on in ${ms} ms`);
      const stats = await page.evaluate(inboundStats);
      assert.equal(stats.video?.codec, "video/H264");
      assert.ok(stats.video.framesDecoded >= 20, `${stats.video.framesDecoded} frames decoded`);
      const size = await page.evaluate(() => {
        const video = window.mediaBench.video;
        return [video.videoWidth, video.videoHeight, video.muted, video.paused];
      });
      assert.deepEqual(size, [1280, 720, true, false]);
      const state = await page.evaluate(() => window.mediaBench.state);
      assert.equal(state.profile, "720p30");
      assert.equal(state.video, true);
      await saveScreenshot(page, "video-console");
    });

    it("plays the robot's audio once asked, not before", async (t) => {
      const page = await openBench(t);
      await page.waitForFunction(() => window.mediaBench.state.robotAudio === true);
      assert.equal(await page.evaluate(() => window.mediaBench.video.muted), true);
      assert.equal(await page.evaluate(() => window.mediaBench.enableRobotAudio()), true);
      const before = await audioStats(page);
      await page.waitForTimeout(1000);
      const later = await audioStats(page);
      assert.equal(later.codec, "audio/PCMA");
      assert.ok(
        later.totalSamplesReceived - before.totalSamplesReceived >= 4000,
        "the robot's audio stopped arriving",
      );
      assert.ok(later.audioLevel > 0, "the robot's audio is silent");
      const element = await page.evaluate(() => {
        const { video, state } = window.mediaBench;
        return {
          muted: video.muted,
          paused: video.paused,
          enabled: state.robotMicrophoneEnabled,
          status: state.status,
        };
      });
      assert.deepEqual(element, {
        muted: false,
        paused: false,
        enabled: true,
        status: "Robot audio connected",
      });
    });

    it("plays the robot's audio at once when it was asked for before", async (t) => {
      const page = await openBench(t, { robotAudio: true });
      await page.waitForFunction(() => window.mediaBench.state.robotMicrophoneEnabled === true);
      const element = await page.evaluate(() => [
        window.mediaBench.video.muted,
        window.mediaBench.state.status,
      ]);
      assert.deepEqual(element, [false, "Robot audio connected"]);
    });

    it("falls back to the first profile the robot offers when it lacks 720p30", async (t) => {
      hub.controls.media.setProfiles(["1080p30", "544p25"]);
      t.after(() => hub.controls.media.reset());
      const page = await openBench(t);
      await page.waitForFunction(() => window.mediaBench.video.videoWidth > 0);
      const shown = await page.evaluate(() => [
        window.mediaBench.state.profile,
        window.mediaBench.video.videoWidth,
        window.mediaBench.video.videoHeight,
      ]);
      assert.deepEqual(shown, ["544p25", 960, 544]);
    });

    it("ends the robot's stream when the session closes", async (t) => {
      const page = await openBench(t);
      await until(() => hub.controls.media.sessions().length === 1, { what: "one media session" });
      await page.evaluate(() => window.mediaBench.close());
      await until(() => hub.controls.media.sessions().length === 0, { what: "the session to end" });
      const after = await page.evaluate(() => ({
        connection: window.mediaBench.peers.at(-1).connectionState,
        source: window.mediaBench.video.srcObject,
        video: window.mediaBench.state.video,
      }));
      assert.deepEqual(after, { connection: "closed", source: null, video: false });
    });

    it("keeps the instruments on the robot's latest telemetry", async (t) => {
      const page = await openBench(t);
      // Each reading set that arrives must show: wait for three new ones and
      // for the instruments to agree with the newest each time.
      let seen = 0;
      for (let round = 0; round < 3; round += 1) {
        seen = await page
          .waitForFunction(
            (after) => {
              const { telemetry } = window.mediaBench;
              if (telemetry.length <= after) return false;
              // What each instrument should show: the newest value of each
              // field, since a packet may carry only some of them.
              const last = {};
              for (const snapshot of telemetry) {
                Object.assign(last, snapshot);
                if (snapshot.networkConnected === false) last.networkRssiDbm = null;
              }
              if (last.temperature == null || last.currentA == null || last.voltageV == null) {
                return false;
              }
              const values = (name) =>
                [...document.querySelectorAll(`.rc-hud-${name} .rc-hud-value`)].map(
                  (v) => v.textContent,
                );
              const dbm =
                last.networkRssiDbm == null ? "--" : String(Math.round(last.networkRssiDbm));
              const shown = JSON.stringify([values("thermal"), values("power"), values("link")[1]]);
              const wanted = JSON.stringify([
                [last.temperature.toFixed(1)],
                [last.currentA.toFixed(2), last.voltageV.toFixed(2)],
                dbm,
              ]);
              return shown === wanted && telemetry.length;
            },
            seen,
            { timeout: 5000 },
          )
          .then((handle) => handle.jsonValue());
      }
      hub.controls.setRobotStatus(robotId, "offline");
      await page.waitForFunction(() => document.querySelector(".rc-hud-power") === null);
      assert.ok(await page.locator(".rc-hud-clock").isVisible());
      assert.equal(await page.locator(".rc-hud-thermal, .rc-hud-link").count(), 0);
      hub.controls.setRobotStatus(robotId, "online");
      await page.locator(".rc-hud-power").waitFor();
    });
  });
}
