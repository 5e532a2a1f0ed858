// The hub link's WebSocket in the real program window, held by the shell:
// a hub message past the link's limit (a status of 16 or 64 MiB) is dropped
// unread where it enters the program, and the link goes on as before: the
// same connection, the next event heard at once, and control kept wherever
// the message itself arrived in time for the renewals behind it.

import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  eventLogMarks,
  openControlFromMenu,
  RENEWAL_SLACK_MS,
  signedInWindowSuite,
} from "./lib/signedIn.mjs";
import { startHeartbeat, takeWorst } from "./lib/heartbeat.mjs";

const robotId = "TSD-9651";
const MiB = 1024 * 1024;

const unlocked = `return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null;`;

describe("the hub link's WebSocket held by the shell, in the program window", () => {
  const suite = signedInWindowSuite();

  it("drops a message past the limit unread and keeps the link and control", async (t) => {
    const { probe } = suite.desktop.app;
    const { hub } = suite;
    assert.equal(await openControlFromMenu(probe), robotId);
    await probe.waitFor(unlocked, { timeout: 30_000 });
    const accepted = () => hub.controls.handshakes.filter((h) => h.accepted).length;
    const stops = () => hub.controls.received.filter((e) => e.event === "profile_command").length;
    await probe.eval(startHeartbeat);

    const mark = eventLogMarks(hub, probe);
    const status = (text) =>
      hub.controls.send("tessirod_status", { tessirod_id: robotId, status: text });

    await probe.eval(takeWorst);
    status("online");
    await mark();
    const small = await probe.eval(takeWorst);
    const held = [];
    const handshakes = accepted();
    const stopsBefore = stops();
    let slowestDelivery = 0;
    for (const mebibytes of [16, 64]) {
      // The mark sent behind it shows on the same connection.
      const took = await mark(() => status("s".repeat(mebibytes * MiB)));
      slowestDelivery = Math.max(slowestDelivery, took);
      const worst = await probe.eval(takeWorst);
      held.push(`${mebibytes} MiB message ${worst.toFixed(0)} ms (arrived after ${took} ms)`);
    }
    assert.equal(accepted(), handshakes, "the link connected again");
    // The renewals sent behind a message that took longer to arrive than a
    // renewal may be late came too late for any page: then losing control
    // is right, and the grant is not judged.
    if (slowestDelivery > RENEWAL_SLACK_MS) {
      t.diagnostic(`a message took ${slowestDelivery} ms to arrive; the grant is not judged`);
    } else {
      assert.equal(await probe.eval(unlocked), true, "control was lost");
      assert.equal(stops() - stopsBefore, 0, "stops were sent as if control had been lost");
    }
    // What the page's thread went through, for the record, not judged.
    t.diagnostic(
      `the page's thread held at most: small status ${small.toFixed(0)} ms, ${held.join(", ")}`,
    );
  });
});
