// Watching a renter across the real program window and Chromium: in one test
// the window is the renter whose page sends its shown robot video on, through
// the shell's own peer connections and without decoding it, to an operator
// watching in Chromium; in the other the window watches a renter who drives
// in Chromium. Either way the robot streams once, to the renter. A renter's
// browser that stops without a word is noticed by the window's peer from its
// silence alone.
//
// Run as root, the test re-runs itself in a network namespace of its own
// (lib/netns.mjs), so that no packet can leave the machine.

import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { demoAccount } from "../../testing/core/state.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { until } from "../../testing/lib/until.mjs";
import { demoRenter, startRental } from "../../testing/observation.mjs";
import { artifactsDir, saveScreenshot } from "./lib/artifacts.mjs";
import { presentFrames } from "./lib/frames.mjs";
import { mustIsolate, runIsolated } from "./lib/netns.mjs";
import { chromiumAs, watchSuite } from "./lib/watchSuite.mjs";
import { lookAtVideo } from "./lib/picture.mjs";
import { openControlFromMenu, signInByStorage } from "./lib/signedIn.mjs";
import { startDesktop } from "./lib/window.mjs";

const self = fileURLToPath(import.meta.url);
const robotId = "TSD-9651";
const VIDEO = `document.querySelector("video.rc-video-p4")`;

/** The pids of the Chromium processes this test process started. */
function chromiumPids() {
  const procs = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      procs.set(Number(name), {
        comm: stat.slice(stat.indexOf("(") + 1, close),
        ppid: Number(stat.slice(close + 2).split(" ")[1]),
      });
    } catch {
      // Gone meanwhile.
    }
  }
  const ours = (pid) => {
    for (let p = pid; p > 1; p = procs.get(p)?.ppid ?? 0) if (p === process.pid) return true;
    return false;
  };
  return [...procs].filter(([pid, { comm }]) => /chrom/i.test(comm) && ours(pid)).map(([pid]) => pid);
}

if (mustIsolate()) {
  runIsolated("watching a renter across the window and Chromium (isolated network namespace)", self, {
    timeoutMs: 600_000,
  });
} else {
  describe("watching a renter across the window and Chromium", () => {
    const suite = watchSuite();
    const openChromium = (t, token) => chromiumAs(t, suite, { token, robotId });

    const windowAs = async (t, token) => {
      const desktop = await startDesktop();
      t.after(() => desktop.stop());
      const { probe } = desktop.app;
      await signInByStorage(probe, token);
      assert.equal(await openControlFromMenu(probe), robotId);
      return desktop;
    };

    /**
     * What a viewer that shows no picture went through, to tell an
     * observation the hub never paired or whose signals stopped from a peer
     * that never connected or a picture that never decoded: the viewer's
     * video and peers (those the page's own code kept, where it keeps them),
     * the hub's pairs and the observation events it relayed.
     */
    const viewerReport = async (page) => {
      const viewer = await page
        .evaluate(() => {
          const video = document.querySelector("video.rc-video-p4");
          return {
            video: video && {
              readyState: video.readyState,
              videoWidth: video.videoWidth,
              tracks: video.srcObject?.getTracks().map((t) => `${t.kind}:${t.readyState}:${t.muted ? "muted" : "live"}`) ?? null,
            },
            peers: (window.keptPeers ?? []).map((pc) => `${pc.connectionState}/${pc.iceConnectionState}/${pc.signalingState}`),
          };
        })
        .catch((error) => ({ unreadable: error.message }));
      const { hub } = suite;
      const signals = hub.controls.received
        .filter((e) => e.event.startsWith("observer:"))
        .slice(-20)
        .map((e) => `${e.event} ${e.payload?.type ?? ""} from ${e.socket}`.trim());
      return JSON.stringify({ viewer, pairs: hub.controls.observation.pairs, signals }, null, 1);
    };

    const chromiumPlays = async (page, count) => {
      try {
        await page.waitForFunction(
          () => document.querySelector("video.rc-video-p4")?.videoWidth > 0,
          null,
          { timeout: 60_000 },
        );
      } catch (error) {
        throw new Error(`${error.message}\n${await viewerReport(page)}`);
      }
      const { advancing, ms } = await page.evaluate(presentFrames, {
        selector: "video.rc-video-p4",
        count,
        timeoutMs: 60_000,
      });
      assert.ok(advancing >= count, `only ${advancing} frames moved on in ${ms} ms`);
    };

    /** The window signed in as the renter, showing the robot's video. */
    const windowRents = async (t) => {
      const { services, hub } = suite;
      startRental(services, { robotId });
      const desktop = await windowAs(t, issueSessionToken(demoRenter));
      const { probe } = desktop.app;
      await probe.waitFor(`return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null;`, {
        timeout: 30_000,
      });
      try {
        await probe.waitFor(`return ${VIDEO}?.videoWidth > 0;`, { timeout: 90_000 });
      } catch (error) {
        // What the screen and the hub saw, to tell a session that never
        // connected from a picture that never decoded.
        const screen = await probe.eval(`const v = ${VIDEO};
          return { video: v && { readyState: v.readyState,
            tracks: v.srcObject ? v.srcObject.getTracks().map((t) => t.kind + ":" + t.readyState) : null },
            log: document.querySelector(".rc-video-log, .rc-console-entry")?.textContent ?? null };`);
        const sessions = hub.controls.media.sessions().map((s) => s.state ?? s);
        throw new Error(
          `${error.message}\nscreen: ${JSON.stringify(screen)}\nhub sessions: ${JSON.stringify(sessions)}`,
        );
      }
      return desktop;
    };

    test("the window as renter serves a viewer in Chromium", async (t) => {
      const { hub } = suite;
      await windowRents(t);
      const viewer = await openChromium(t, issueSessionToken(demoAccount));
      await viewer.getByRole("region", { name: "Operator observation" }).waitFor({ timeout: 30_000 });
      await chromiumPlays(viewer, 10);
      assert.equal(hub.controls.media.sessions().length, 1);
      await saveScreenshot(viewer, "window-observation-chromium-viewer-1280x800");
    });

    test("the window as renter ends the observation of a viewer whose peer fell silent", async (t) => {
      const { hub } = suite;
      await windowRents(t);
      // The viewer's page keeps its peer connections where the test can
      // reach them, to end one behind the page's back.
      const viewer = await chromiumAs(t, suite, {
        token: issueSessionToken(demoAccount),
        robotId,
        init: () => {
          const Native = window.RTCPeerConnection;
          window.keptPeers = [];
          window.RTCPeerConnection = class extends Native {
            constructor(...args) {
              super(...args);
              window.keptPeers.push(this);
            }
          };
        },
      });
      await viewer.getByRole("region", { name: "Operator observation" }).waitFor({ timeout: 30_000 });
      await chromiumPlays(viewer, 10);
      const pairs = hub.controls.observation.pairs;
      assert.equal(pairs.length, 1);
      const [pair] = pairs;
      const from = hub.controls.received.length;

      // The viewer's peer ends without a word: its page hears nothing of it,
      // so neither its page nor the hub tells the window, and its link to
      // the hub stays up. Only the peer's silence can tell the window.
      const closedAt = Date.now();
      const closed = await viewer.evaluate(() => {
        let count = 0;
        for (const pc of window.keptPeers) {
          if (pc.connectionState === "closed") continue;
          pc.onconnectionstatechange = null;
          pc.ontrack = null;
          for (const receiver of pc.getReceivers()) {
            receiver.track.onended = null;
            receiver.track.onmute = null;
          }
          pc.close();
          count += 1;
        }
        return count;
      });
      assert.equal(closed, 1, "the viewer holds one live peer connection");

      // The window reads the silent peer failed after 30 s and ends the
      // observation with its own notice to the hub.
      const notice = () =>
        hub.controls.received
          .slice(from)
          .find(
            (entry) =>
              entry.event === "observer:close" &&
              entry.socket === pair.source &&
              entry.payload?.session_id === pair.id,
          );
      await until(() => notice() !== undefined, {
        timeoutMs: 60_000,
        what: "the window's observer:close of the silent viewer",
      });
      const after = notice().at - closedAt;
      assert.ok(after >= 25_000, `the viewer was closed after ${after} ms, before its peer could fail`);
      assert.ok(after <= 50_000, `the viewer was closed only after ${after} ms`);
      assert.equal(hub.controls.observation.pairs.length, 0);
      const fromViewer = hub.controls.received
        .slice(from)
        .filter((entry) => entry.event.startsWith("observer:") && entry.socket === pair.viewer);
      assert.deepEqual(fromViewer, [], "the viewer's page heard of its closed peer");
    });

    test("the window observes a renter who drives in Chromium", async (t) => {
      const { services, hub } = suite;
      startRental(services, { robotId });
      const renter = await openChromium(t, issueSessionToken(demoRenter));
      await chromiumPlays(renter, 20);

      const desktop = await windowAs(t, issueSessionToken(demoAccount));
      const { probe } = desktop.app;
      await probe.waitFor(`return document.querySelector(".rc-observation") !== null;`, {
        timeout: 30_000,
      });
      await probe.waitFor(`return ${VIDEO}?.videoWidth > 0;`, { timeout: 60_000 });
      const shown = await lookAtVideo({ probe, display: desktop.display.display }, VIDEO);
      assert.ok(shown.changed > 0, `the watched picture does not move: ${JSON.stringify(shown)}`);
      assert.equal(shown.muted, true);
      assert.equal(hub.controls.media.sessions().length, 1);
      mkdirSync(artifactsDir, { recursive: true });
      await probe.snapshot(path.join(artifactsDir, "window-observation-viewer.png"));
    });

    test("the window watching a renter shows that it waits when the renter's browser stops", async (t) => {
      const { services } = suite;
      startRental(services, { robotId });
      const renter = await openChromium(t, issueSessionToken(demoRenter));
      await chromiumPlays(renter, 20);
      const desktop = await windowAs(t, issueSessionToken(demoAccount));
      const { probe } = desktop.app;
      await probe.waitFor(`return ${VIDEO}?.videoWidth > 0;`, { timeout: 60_000 });
      const shows = (line) => `return document.body.innerText.includes(${JSON.stringify(line)});`;
      await probe.waitFor(shows("VIDEO // OBSERVATION CONNECTED"), { timeout: 30_000 });

      // The renter's browser stops where it stands: no close, no word, its
      // link to the hub still open (the hub would notice that only after
      // 20 s at the earliest). The window's peer reads disconnected after
      // 5 s of silence, so it shows that it waits for the renter.
      const pids = chromiumPids();
      assert.ok(pids.length > 0, "no Chromium process found");
      const stoppedAt = Date.now();
      for (const pid of pids) process.kill(pid, "SIGSTOP");
      try {
        await probe.waitFor(shows("VIDEO // WAITING FOR RENTER"), { timeout: 15_000 });
        assert.ok(Date.now() - stoppedAt >= 4000, "waiting shown before any silence");
      } finally {
        for (const pid of pids) {
          try {
            process.kill(pid, "SIGCONT");
          } catch {
            // Gone meanwhile.
          }
        }
      }
      // The renter's grant lapsed while its browser stood still, so its page
      // ended the observation as it ended its own video. Once it holds a
      // grant again the hub pairs the still watching window with it anew:
      // a new offer, and the window shows the renter's picture again.
      await t.test("watched again once the renter's browser runs on", async () => {
        await probe.waitFor(
          `return !document.body.innerText.includes("VIDEO // WAITING FOR RENTER") &&
            document.body.innerText.includes("VIDEO // OBSERVATION CONNECTED");`,
          { timeout: 90_000 },
        );
        const shown = await lookAtVideo({ probe, display: desktop.display.display }, VIDEO);
        assert.ok(shown.changed > 0, `the picture watched again does not move: ${JSON.stringify(shown)}`);
      });
    });
  });
}
