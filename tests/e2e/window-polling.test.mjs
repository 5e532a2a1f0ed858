// The hub link over its long-polling fallback, in the real program window
// against a stand-in hub that refuses WebSocket, as a proxy before the hub
// may: the page still connects, takes the robot's grant and the hub's
// events, and a poll answer past the page's cap (a 16 MiB status, which the
// hub sends in one answer) is not read whole: it ends the transport, the
// link reconnects on its own and control comes back.

import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { eventLogMarks, openControlFromMenu, signedInWindowSuite } from "./lib/signedIn.mjs";
import { startHeartbeat, takeWorst } from "./lib/heartbeat.mjs";

const robotId = "TSD-9651";
const MiB = 1024 * 1024;

const unlocked = `return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null;`;

describe("the hub link over long polling, in the program window", () => {
  const suite = signedInWindowSuite({ services: { transports: ["polling"] } });

  it("works over polling alone, and a poll answer past the cap ends the transport, which reconnects", async (t) => {
    const { probe } = suite.desktop.app;
    const { hub } = suite;
    assert.equal(await openControlFromMenu(probe), robotId);
    // Granted and bound over polling: the hub takes nothing else.
    await probe.waitFor(unlocked, { timeout: 30_000 });
    const accepted = () => hub.controls.handshakes.filter((h) => h.accepted).length;
    assert.ok(accepted() >= 1);
    await probe.eval(startHeartbeat);

    const mark = eventLogMarks(hub, probe);
    const status = (text) =>
      hub.controls.send("tessirod_status", { tessirod_id: robotId, status: text });

    // Events reach the page over polling.
    await probe.eval(takeWorst);
    status("online");
    await mark();
    const small = await probe.eval(takeWorst);
    const handshakesBefore = accepted();

    status("s".repeat(16 * MiB));
    // The oversized answer ends the transport; the link opens a new one.
    const deadline = Date.now() + 60_000;
    while (accepted() === handshakesBefore && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 50));
    assert.ok(
      accepted() > handshakesBefore,
      "the link never reconnected after the oversized answer",
    );
    await probe.waitFor(unlocked, { timeout: 60_000 });
    await mark();
    const large = await probe.eval(takeWorst);
    // What the page's thread went through meanwhile, the reconnection and
    // the renewed grant included; for the record, not judged.
    t.diagnostic(
      `the page's thread held at most: small status ${small.toFixed(0)} ms, ` +
        `16 MiB answer and the reconnection ${large.toFixed(0)} ms`,
    );
  });
});
