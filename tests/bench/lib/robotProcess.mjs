// The stand-in services, simulated robot and its encoders in a process of
// their own, so that the bench's own work (driving a browser, reading
// stamps) never delays a frame the robot paces. The bench talks to it over
// the IPC channel of `fork`:
//   { ask: "sessions" }        -> the hub's open media sessions
//   { ask: "takeSendTiming" }  -> the cameras' send timing since the last ask
//   { ask: "takeFrameTrace" }  -> the cameras' frames encoded since the last
//                                 ask: number, stamped time, time encoded
//   { ask: "driveCommands" }   -> the times (ms since the epoch) the hub took
//                                 a drive command that switched a profile on
//   { ask: "rent" }            -> rents the demo robot to the demo renter
//                                 (testing/observation.mjs), whose sessions
//                                 others then watch
//   { ask: "stop" }            -> stops the services, then the process ends
// Run as a script, it is the robot's side; imported, `startRobotProcess`
// starts one and answers those asks as promises.

import { fork } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const self = fileURLToPath(import.meta.url);

/** Starts the robot's process; resolves once its services listen. */
export async function startRobotProcess() {
  const child = fork(self, ["--serve"], { stdio: ["ignore", "inherit", "inherit", "ipc"] });
  const waiting = new Map();
  let next = 0;
  const ready = new Promise((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`the robot's process ended (${code})`)));
    child.on("message", (message) => {
      if (message.ready) resolve(message);
      const answer = waiting.get(message.id);
      if (answer === undefined) return;
      waiting.delete(message.id);
      if (message.error) answer.reject(new Error(message.error));
      else answer.resolve(message.value);
    });
  });
  const { origins } = await ready;
  const ask = (what) =>
    new Promise((resolve, reject) => {
      next += 1;
      waiting.set(next, { resolve, reject });
      child.send({ id: next, ask: what });
    });
  return {
    pid: child.pid,
    origins,
    sessions: () => ask("sessions"),
    takeSendTiming: () => ask("takeSendTiming"),
    takeFrameTrace: () => ask("takeFrameTrace"),
    driveCommands: () => ask("driveCommands"),
    rent: () => ask("rent"),
    stop: async () => {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      await ask("stop").catch(() => undefined);
      await exited;
    },
  };
}

async function serve() {
  const { startServices } = await import("../../../testing/services.mjs");
  const { startRental } = await import("../../../testing/observation.mjs");
  const root = path.resolve(path.dirname(self), "..", "..", "..");
  const deployment = JSON.parse(readFileSync(path.join(root, "deploy", "local.json"), "utf8"));
  const services = await startServices(deployment, { demo: true });
  const hub = services.list.find((s) => s.name === "hub").server;
  const answers = {
    sessions: () => hub.controls.media.sessions(),
    takeSendTiming: () => hub.controls.media.takeSendTiming(),
    takeFrameTrace: () => hub.controls.media.takeFrameTrace(),
    driveCommands: () =>
      hub.received
        .filter((r) => r.event === "profile_command" && r.payload?.enabled === true)
        .map((r) => r.at),
    rent: () => startRental(services),
    stop: async () => {
      await services.stop();
      setImmediate(() => process.exit(0));
      return null;
    },
  };
  process.on("message", async ({ id, ask }) => {
    try {
      process.send({ id, value: await answers[ask]() });
    } catch (error) {
      process.send({ id, error: String(error?.message ?? error) });
    }
  });
  // The bench gone means nobody will stop us.
  process.on("disconnect", () => services.stop().finally(() => process.exit(0)));
  process.send({
    ready: true,
    origins: Object.fromEntries(services.list.map((s) => [s.name, s.origin])),
  });
}

if (process.argv[2] === "--serve") await serve();
