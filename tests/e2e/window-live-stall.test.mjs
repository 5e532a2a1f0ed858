// The live commands against a live server that takes every request and never
// answers, in the real program window: each publish and close gives up after
// its time limit with "Live connection unavailable", and the window lives on
// through fifty such time-outs (the publisher retries every few seconds, so a
// stalled server meets a running control session with many of them). The
// calls run ten at a time to keep the run short; each round leaves the page
// quiet while its calls wait, as a page waiting on its publisher is.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { startLive } from "../../testing/live/index.mjs";
import { configureLive } from "./lib/liveConfig.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { startDesktop } from "./lib/window.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));

const ROUNDS = 5;
const PER_ROUND = 10;
// A call's own limit is 15 s; the round's answers may come later on a busy
// machine, never much later.
const ROUND_TIMEOUT_MS = 60_000;

const offer = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=sendonly\r\n";
const resource = "0b8c3c1e-7f1a-4d7e-9a51-3f3d2c1b0a99";

/**
 * Probe script: sends `calls` ([cmd, args]) at once through the page's
 * bridge and resolves with their answers, in order, once all have come.
 */
function callsAtOnce(calls) {
  return `const calls = ${JSON.stringify(calls)};
    const waits = calls.map(([cmd, args], n) => new Promise((resolve) => {
      const id = "stall-" + n + "-" + Math.random();
      const timer = setTimeout(() => resolve({ ok: false, error: "no answer" }), ${ROUND_TIMEOUT_MS});
      document.addEventListener("quorvane:reply", function onReply(e) {
        let m;
        try { m = JSON.parse(e.detail); } catch { return; }
        if (m.id !== id) return;
        document.removeEventListener("quorvane:reply", onReply);
        clearTimeout(timer);
        resolve(m.ok ? { ok: true, value: m.value ?? null } : { ok: false, error: m.error });
      });
      document.dispatchEvent(new CustomEvent("quorvane:invoke",
        { detail: JSON.stringify({ id, cmd, args }) }));
    }));
    return await Promise.all(waits);`;
}

describe("the live commands against a stalled live server, in the program window", () => {
  let live;

  before(async () => {
    const { hostname, port } = new URL(deployment.live);
    live = await startLive({ host: hostname, port: Number(port) });
    live.controls.silence();
  });

  after(async () => {
    await live?.stop();
  });

  it("answers every time-out and keeps the window alive", async () => {
    const desktop = await startDesktop();
    try {
      configureLive(desktop);
      const { probe } = desktop.app;
      const calls = Array.from({ length: PER_ROUND }, (_, n) =>
        n % 2 === 0
          ? ["pelkor_live_publish", { device: "TSD-9651", sdp: offer }]
          : ["pelkor_live_close", { resource }],
      );
      for (let round = 0; round < ROUNDS; round += 1) {
        const heard = live.received.requests.length;
        let answers;
        try {
          answers = await probe.eval(callsAtOnce(calls), "main", {
            timeout: ROUND_TIMEOUT_MS + 10_000,
          });
        } catch (error) {
          const status = await Promise.race([
            desktop.app.exited,
            new Promise((resolve) => setTimeout(() => resolve("still running"), 2000)),
          ]);
          throw new Error(
            `round ${round + 1}: ${error.message.split("\n")[0].slice(0, 120)} (program: ${status})\n` +
              desktop.app.output.stderr.split("\n").slice(-15).join("\n"),
          );
        }
        assert.deepEqual(
          answers,
          calls.map(() => ({ ok: false, error: "Live connection unavailable" })),
          `round ${round + 1}`,
        );
        // Every call reached the server and waited there.
        assert.equal(live.received.requests.length - heard, PER_ROUND);
      }
      // The window still answers after the last round.
      assert.equal(await probe.eval("return document.documentElement.dataset.booted"), "1");
      assert.equal(desktop.app.child.exitCode, null);
      assert.equal(desktop.app.child.signalCode, null);
    } finally {
      await desktop.stop();
    }
  });
});
