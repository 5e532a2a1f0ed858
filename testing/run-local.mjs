// Starts the loopback stand-ins for the maker's services on the ports of the
// local deployment profile, then the program given after "--", and stops the
// stand-ins when the program ends.
//
//   node testing/run-local.mjs -- build/quorvane [args...]

import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { isS3Board } from "./hub/media/camera.mjs";
import { demoRobots } from "./hub/roster.mjs";
import { startServices } from "./services.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const deployment = JSON.parse(
  readFileSync(path.join(root, "deploy", "local.json"), "utf8"),
);

const dash = process.argv.indexOf("--");
const [program, ...args] = dash >= 0 ? process.argv.slice(dash + 1) : [];
if (!program) {
  console.error("usage: node testing/run-local.mjs -- <program> [args...]");
  process.exit(2);
}

// The release server publishes this very program, re-versioned, as the
// update, signed with a key it makes now; the program trusts that key for
// its loopback release server only.
const services = await startServices(deployment, { demo: true, program });
const release = services.list.find((s) => s.name === "release")?.server;
for (const s of services.list) console.log(`stand-in ${s.name} on ${s.origin}`);
// The robots an operator can open: the P4 board streams WebRTC video and
// audio, the older S3 board JPEG frames.
for (const robot of demoRobots) {
  const board = isS3Board(robot.boardPreset)
    ? "S3 board, JPEG frames"
    : "P4 board, WebRTC";
  console.log(`robot ${robot.name} ${robot.id}: ${robot.status}, ${board}`);
}

if (release)
  console.log(`release ${release.offeredVersion} offered by ${release.origin}`);

const child = spawn(program, args, {
  stdio: "inherit",
  env: release
    ? { ...process.env, QUORVANE_UPDATER_PUBKEY: release.publicKey }
    : process.env,
});
const stop = async () => {
  await services.stop();
};
process.on("SIGINT", () => child.kill("SIGINT"));
process.on("SIGTERM", () => child.kill("SIGTERM"));
child.on("exit", async (code, signal) => {
  await stop();
  process.exit(code ?? (signal ? 1 : 0));
});
