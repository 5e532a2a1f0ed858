// What keyboard routing and the drive add on the way from a key to the robot
// hub. Prints figures, not verdicts.
//
// One process holds both ends: the stand-in hub on loopback and the page's
// control path (the key routing decision, the drive and the robot link with
// its gate, bundled from ui/src with esbuild) over a real Socket.IO
// connection. Once control is open, W goes down and up in turns: each press
// is routed as the control screen routes a window key event and reaches the
// hub as `profile_command` (on, then off). Beside every press the same
// command is sent through the socket's own emit (the link bench's
// reference), in alternating order so that both see the same machine load.
// Each time runs from the key event (or the emit call) to the moment the hub
// records the event. The figures are the medians and 99th percentiles of both
// kinds, their ratios, and what the key path adds to the median.
//
// Usage: node tests/bench/key-to-hub.mjs [--presses N]   (N >= 500, default 1000)

import path from "node:path";
import { fileURLToPath } from "node:url";

import { bundleForNode, numberArg, startTimedHub, summary, until } from "./lib/figures.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, "../..");
const controlDir = path.join(repoRoot, "ui", "src", "control");

/** Bundles the control path for Node, beside the link bench's bundle. */
function loadControlPath() {
  return bundleForNode("key-to-hub", controlDir, [
    'export { DriveController } from "./drive";',
    'export { routeKey } from "./keyboard";',
    'export { RobotLink } from "../link/robotLink";',
    'export { quietLinkInputs, recordingLinkState } from "../link/testSupport";',
    'export { ServerClock } from "../foundation/serverClock";',
  ]);
}

/** The routing state of a control screen with no dialog, terminal or shortcut open. */
const routing = {
  soundMenuOpen: false,
  setupOpen: false,
  terminalOpen: false,
  isShortcutKey: () => false,
  isShortcutKeyDown: () => false,
};

/** W going down or up on the window, as the screen's listener reads it. */
function keyW(type) {
  return {
    type,
    key: "w",
    code: "KeyW",
    repeat: false,
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    editable: false,
    rangeSlider: false,
  };
}

async function main() {
  const presses = numberArg("--presses", 1000, { min: 500 });
  const { DriveController, routeKey, RobotLink, quietLinkInputs, recordingLinkState, ServerClock } =
    await loadControlPath();
  const { hub, token, timeToHub } = await startTimedHub();

  const state = {};
  const socketRef = { current: null };
  const nothing = () => undefined;
  const bindingsRef = { current: { "motion.forward": "motion.forward" } };
  const drive = new DriveController({
    socketRef,
    profileBindingsRef: bindingsRef,
    sounds: { playClick: nothing, playWarning: nothing },
    drivePower: 100,
    maneuverPower: 100,
  });
  const link = new RobotLink(
    quietLinkInputs({
      hubUrl: hub.origin,
      authToken: token,
      robotId: "TSD-9651",
      link: recordingLinkState(state, socketRef),
      profileBindingsRef: bindingsRef,
      controlEnabledRef: drive.controlEnabledRef,
      movementSourcesRef: drive.movementSourcesRef,
      clearLocalMovement: drive.clearLocalMovement,
      clock: new ServerClock(),
    }),
  );

  /** A key event carried out as the control screen's keyboard carries it out. */
  const press = (type) => {
    const action = routeKey(routing, keyW(type));
    if (action.kind === "driveStart") drive.startMovement(action.direction, action.source);
    else if (action.kind === "driveStop") drive.stopMovement(action.direction, action.source);
    else throw new Error(`W was routed to ${action.kind}`);
  };

  try {
    link.start();
    await until(() => state.hasControlGrant === true, "an open control grant");
    await until(() => state.profileSync?.state === "ready", "the robot's profiles");
    // The screen hands its control flag to the drive once everything is in place.
    drive.setCanControl(true);
    const socket = socketRef.current;
    const rawEmit = Object.getPrototypeOf(socket).emit;

    const once = timeToHub;
    const keyed = [];
    const raw = [];
    const warmUp = 100;
    for (let i = 0; i < presses + warmUp; i += 1) {
      const down = i % 2 === 0;
      const payload = down
        ? { profile_id: "motion.forward", enabled: true, value: 100 }
        : { profile_id: "motion.forward", enabled: false };
      // The key goes first on every other press pair, so neither always
      // follows a hub answer.
      const order =
        i % 4 < 2
          ? [
              ["key", () => press(down ? "keydown" : "keyup")],
              ["raw", () => rawEmit.call(socket, "profile_command", payload)],
            ]
          : [
              ["raw", () => rawEmit.call(socket, "profile_command", payload)],
              ["key", () => press(down ? "keydown" : "keyup")],
            ];
      for (const [kind, send] of order) {
        const ms = await once(send);
        if (i >= warmUp) (kind === "key" ? keyed : raw).push(ms);
      }
      if (state.hasControlGrant !== true) throw new Error("the grant closed during the run");
    }

    const k = summary(keyed);
    const r = summary(raw);
    const us = (ms) => `${(ms * 1000).toFixed(1)} us`;
    console.log(`key to hub, ${presses} key events and as many raw emits, to the hub's receipt`);
    console.log(`  key (routed)  median ${us(k.median)}   p99 ${us(k.p99)}`);
    console.log(`  raw emit      median ${us(r.median)}   p99 ${us(r.p99)}`);
    console.log(
      `  ratio         median ${(k.median / r.median).toFixed(3)}   p99 ${(k.p99 / r.p99).toFixed(3)}`,
    );
    console.log(`  added to the median: ${us(k.median - r.median)}`);
    console.log("  goal: routing and the control path add under 2 ms to the median");
  } finally {
    link.dispose();
    drive.dispose();
    await hub.stop();
  }
}

await main();
