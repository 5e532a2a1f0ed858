// The lease gate's cost on the robot link. Prints figures, not verdicts.
//
// One process holds both ends: the stand-in hub on loopback and the page's
// link (RobotLink with its LeaseGate, bundled from ui/src/link with esbuild)
// over a real Socket.IO connection. Once the grant is open, the same
// `profile_command` is sent alternately through the gated emit (the way every
// control sends it) and through the socket's own emit, which bypasses the
// gate. Each time runs from the emit call to the moment the hub's socket
// handler records the event; the two kinds alternate so that both see the
// same machine load. The figures are the medians and 99th percentiles of
// both and their ratios (gated / raw).
//
// Usage: node tests/bench/link-gate.mjs [--events N]   (N >= 1000, default 2000)

import path from "node:path";
import { fileURLToPath } from "node:url";

import { bundleForNode, numberArg, startTimedHub, summary, until } from "./lib/figures.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, "../..");
const linkDir = path.join(repoRoot, "ui", "src", "link");

/** Bundles the link for Node. */
function loadLink() {
  return bundleForNode("link-gate", linkDir, [
    'export { RobotLink } from "./robotLink";',
    'export { sendProfileCommand } from "./commands";',
    'export { quietLinkInputs, recordingLinkState } from "./testSupport";',
    'export { ServerClock } from "../foundation/serverClock";',
  ]);
}

async function main() {
  const events = numberArg("--events", 2000, { min: 1000 });
  const { RobotLink, sendProfileCommand, quietLinkInputs, recordingLinkState, ServerClock } =
    await loadLink();
  const { hub, token, timeToHub } = await startTimedHub();

  const state = {};
  const socketRef = { current: null };
  const link = new RobotLink(
    quietLinkInputs({
      hubUrl: hub.origin,
      authToken: token,
      robotId: "TSD-9651",
      link: recordingLinkState(state, socketRef),
      clock: new ServerClock(),
    }),
  );

  try {
    link.start();
    await until(() => state.hasControlGrant === true, "an open control grant");
    await until(() => state.profileSync?.state === "ready", "the robot's profiles");
    const socket = socketRef.current;
    const rawEmit = Object.getPrototypeOf(socket).emit;

    const once = timeToHub;
    const gated = [];
    const raw = [];
    const warmUp = 200;
    for (let i = 0; i < events + warmUp; i += 1) {
      const enabled = i % 4 < 2;
      const payload = { profile_id: "headlight_1.100", enabled };
      // Alternate which goes first, so neither always follows a hub answer.
      const order =
        i % 2 === 0
          ? [
              ["gated", () => sendProfileCommand(socket, "headlight_1.100", enabled)],
              ["raw", () => rawEmit.call(socket, "profile_command", payload)],
            ]
          : [
              ["raw", () => rawEmit.call(socket, "profile_command", payload)],
              ["gated", () => sendProfileCommand(socket, "headlight_1.100", enabled)],
            ];
      for (const [kind, send] of order) {
        const ms = await once(send);
        if (i >= warmUp) (kind === "gated" ? gated : raw).push(ms);
      }
      if (state.hasControlGrant !== true) throw new Error("the grant closed during the run");
    }

    const g = summary(gated);
    const r = summary(raw);
    const us = (ms) => `${(ms * 1000).toFixed(1)} us`;
    console.log(`link gate, ${events} events of each kind, emit call to the hub's receipt`);
    console.log(`  gated emit   median ${us(g.median)}   p99 ${us(g.p99)}`);
    console.log(`  raw emit     median ${us(r.median)}   p99 ${us(r.p99)}`);
    console.log(
      `  ratio        median ${(g.median / r.median).toFixed(3)}   p99 ${(g.p99 / r.p99).toFixed(3)}`,
    );
    console.log("  goal: the gate adds under 10 % to the median (ratio below 1.10)");
  } finally {
    link.dispose();
    await hub.stop();
  }
}

await main();
