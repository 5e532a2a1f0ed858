// The live programme from the real program window: with a live
// configuration in the program's configuration folder, opening the live
// robot publishes its video to the stand-in live server over WHIP, through
// the shell's live commands and native peer connections, and the server's
// peer receives the robot's pictures as the robot sent them (forwarded, not
// decoded and encoded again); the robot's telemetry follows beside it, and
// leaving the screen withdraws the publication. A live server's peer that
// goes away is noticed and the publication made anew. Without a
// configuration nothing reaches the live server.
//
// Run as root, the test re-runs itself inside a network namespace that holds
// only loopback, so no packet can leave the machine.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { until } from "../../testing/lib/until.mjs";
import { startServices } from "../../testing/services.mjs";
import { isolate, rerunIsolated } from "./lib/isolate.mjs";
import { configureLive } from "./lib/liveConfig.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { openControlFromMenu, signInByStorage } from "./lib/signedIn.mjs";
import { startDesktop } from "./lib/window.mjs";

const self = fileURLToPath(import.meta.url);
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const robotId = "TSD-9651";

const leave = `window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true }));
  return true;`;

if (isolate) {
  rerunIsolated(self, "the live programme from the program window", 780000);
} else {
  describe("the live programme from the program window", () => {
    let services;
    let hub;
    let live;

    before(async () => {
      services = await startServices(deployment, { demo: true });
      hub = services.list.find((s) => s.name === "hub").server;
      live = services.list.find((s) => s.name === "live").server;
    });

    after(async () => {
      await services?.stop();
    });

    /**
     * Configures `desktop` for the live stand-in, signs in, opens PELKOR and
     * resolves with the publication that carries its pictures (an attempt
     * may end before them while the robot's stream starts).
     */
    async function publishingPictures(desktop) {
      configureLive(desktop);
      const { probe } = desktop.app;
      await signInByStorage(probe);
      assert.equal(await openControlFromMenu(probe), robotId);
      const before = live.received.publications.length;
      let carrying;
      await until(
        () =>
          (carrying = live.received.publications
            .slice(before)
            .find((p) => p.publication.counts.frames >= 20)) !== undefined,
        { timeoutMs: 90000, what: "the robot's pictures at the live server" },
      );
      return carrying;
    }

    it("publishes the live robot's pictures as received and withdraws them on leaving", async () => {
      const desktop = await startDesktop();
      try {
        configureLive(desktop);
        const { probe } = desktop.app;
        await signInByStorage(probe);
        assert.equal(await openControlFromMenu(probe), robotId);

        await until(() => live.received.publications.length > 0, {
          timeoutMs: 60000,
          what: "a publication on the live server",
        });
        const [publication] = live.received.publications;
        // One send-only video section, with the window's candidates in it.
        assert.match(publication.offer, /^v=0\r\n/);
        assert.equal(publication.offer.match(/^m=/gm).length, 1);
        assert.match(publication.offer, /\r\na=sendonly\r\n/);
        assert.match(publication.offer, /\r\na=candidate:/);
        const counts = () => publication.publication.counts;
        await until(() => counts().keyFrames >= 1 && counts().frames >= 20, {
          timeoutMs: 60000,
          what: "the robot's pictures at the live server",
        }).catch((error) => {
          throw new Error(`${error.message}: ${JSON.stringify(counts())}`);
        });
        assert.match(publication.publication.counts.codec ?? "", /H264/i);

        // The robot's telemetry, tagged with this publication's source.
        await until(() => live.received.telemetry.length > 0, {
          timeoutMs: 30000,
          what: "telemetry at the live server",
        });
        const sample = JSON.parse(live.received.telemetry[0].text);
        assert.equal(sample.sourceId, publication.sourceId);
        assert.deepEqual(Object.keys(sample), [
          "sourceId",
          "sequence",
          "ageMs",
          "voltage",
          "current",
          "temperature",
          "charging",
        ]);

        await probe.eval(leave);
        await until(() => live.received.deletes.includes(publication.resource), {
          timeoutMs: 30000,
          what: "the DELETE of the publication",
        });
        assert.equal(
          live.received.requests.every((r) => r.authorized),
          true,
        );
      } finally {
        await desktop.stop();
      }
    });

    it("withdraws and publishes anew when the live server's peer goes away", async () => {
      const desktop = await startDesktop();
      try {
        const { probe } = desktop.app;
        const gone = await publishingPictures(desktop);
        const first = live.received.publications.indexOf(gone);

        // The server's peer stops without a word. The window notices the
        // silence, withdraws the publication and publishes again 3 s after
        // the withdrawal, with a new resource, source and peer.
        const killedAt = Date.now();
        const lastSentAt = await live.controls.kill(gone.resource);
        await until(() => live.received.deletes.includes(gone.resource), {
          timeoutMs: 40000,
          what: "the DELETE of the publication whose peer went away",
        });
        const deleteAt = live.received.requests.find(
          (r) => r.method === "DELETE" && r.path.endsWith(gone.resource),
        ).at;
        await until(() => live.received.publications.length > first + 1, {
          timeoutMs: 40000,
          what: "a new publication",
        });
        const again = live.received.publications[first + 1];
        const postAt = live.received.requests.filter(
          (r) => r.method === "POST" && r.path === "/live/pelkor/whip" && r.at >= deleteAt,
        )[0].at;
        // Five seconds of silence count from the last packet the server's
        // peer sent (its receiver reports come about once a second, at
        // randomised times, and later on a loaded machine), not from the
        // kill: the withdrawal comes five seconds after that packet (checked
        // twice a second), and never at once after the kill.
        assert.ok(lastSentAt !== null, "the server's peer sent nothing");
        assert.ok(
          deleteAt - lastSentAt >= 4500,
          `withdrawn ${deleteAt - lastSentAt} ms after the server's peer last sent, before five seconds of silence`,
        );
        assert.ok(
          deleteAt - killedAt >= 500,
          `withdrawn ${deleteAt - killedAt} ms after the peer went, at once`,
        );
        assert.ok(postAt - deleteAt >= 2900, `published again after ${postAt - deleteAt} ms`);
        assert.notEqual(again.resource, gone.resource);
        assert.notEqual(again.sourceId, gone.sourceId);
        await until(() => again.publication.counts.frames >= 20, {
          timeoutMs: 60000,
          what: "the robot's pictures on the new publication",
        });
        // Telemetry follows the new source, never the dead one again.
        const sentBefore = live.received.telemetry.length;
        await until(
          () =>
            live.received.telemetry
              .slice(sentBefore)
              .some((t) => JSON.parse(t.text).sourceId === again.sourceId),
          { timeoutMs: 30000, what: "telemetry for the new source" },
        );

        await probe.eval(leave);
        await until(() => live.received.deletes.includes(again.resource), {
          timeoutMs: 30000,
          what: "the DELETE of the new publication",
        });
      } finally {
        await desktop.stop();
      }
    });

    it("ends the robot's session and withdraws the publication when the robot's peer goes away", async () => {
      const desktop = await startDesktop();
      try {
        const { probe } = desktop.app;
        const shown = await publishingPictures(desktop);
        const [session] = hub.controls.media.sessions();

        // The robot's media stops without a word: no state, no close. Only
        // the silence of its peer tells the window, which reads it failed
        // after 30 s, ends the session as a failed connection and withdraws
        // what it published of it.
        const heard = hub.received.length;
        const killedAt = Date.now();
        await hub.controls.media.kill();
        let closed;
        await until(
          () =>
            (closed = hub.received
              .slice(heard)
              .find((r) => r.event === "video:close" && r.payload?.session_id === session.sessionId)) !==
            undefined,
          { timeoutMs: 60000, what: "the window's video:close of the silent robot's session" },
        );
        assert.equal(closed.payload.reason, "rtc_failed");
        assert.equal(closed.payload.rtc_state, "failed");
        assert.ok(
          closed.at - killedAt >= 25000,
          `closed ${closed.at - killedAt} ms after the robot went, before the silence had lasted`,
        );
        await until(() => live.received.deletes.includes(shown.resource), {
          timeoutMs: 15000,
          what: "the DELETE of the publication of the silent robot's video",
        });
        await probe.waitFor(`return document.body.innerText.includes("MEDIA // LOST // CHECK ICE/TURN");`, {
          timeout: 15000,
        });
      } finally {
        await desktop.stop();
      }
    });

    it("sends nothing to the live server without a configuration", async () => {
      const before = live.received.requests.length;
      const desktop = await startDesktop();
      try {
        const { probe } = desktop.app;
        await signInByStorage(probe);
        assert.equal(await openControlFromMenu(probe), robotId);
        // The robot's own video runs; the live server hears nothing.
        await until(
          () => hub.controls.media.sessions().some((s) => s.answered && s.pids.length > 0),
          {
            timeoutMs: 60000,
            what: "the robot's media session",
          },
        );
        await new Promise((resolve) => setTimeout(resolve, 4000));
        assert.equal(live.received.requests.length, before);
        await probe.eval(leave);
      } finally {
        await desktop.stop();
      }
    });
  });
}
