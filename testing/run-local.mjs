// Starts the loopback stand-ins for the maker's services on the ports of the
// local deployment profile, then the program given after "--", and stops the
// stand-ins when the program ends.
//
//   node testing/run-local.mjs -- build/quorvane [args...]

import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { isS3Board } from "./hub/media/camera.mjs";
import { demoLiveToken } from "./live/index.mjs";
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

// The demo publishes the live robot to the live stand-in: the program reads
// its live configuration from a configuration folder of this run's own,
// never from (or into) the user's.
const configHome = mkdtempSync(path.join(os.tmpdir(), "quorvane-run-config-"));
const configFolder = path.join(configHome, "org.tormvale.wendrell");
mkdirSync(configFolder, { recursive: true });
writeFileSync(
  path.join(configFolder, "pelkor-live.json"),
  `${JSON.stringify({ token: demoLiveToken })}\n`,
  { mode: 0o600 },
);
console.log(`live configuration in ${configFolder}`);
if (release)
  console.log(`release ${release.offeredVersion} offered by ${release.origin}`);

const child = spawn(program, args, {
  stdio: "inherit",
  env: {
    ...process.env,
    XDG_CONFIG_HOME: configHome,
    ...(release ? { QUORVANE_UPDATER_PUBKEY: release.publicKey } : {}),
  },
});
const stop = async () => {
  await services.stop();
  rmSync(configHome, { recursive: true, force: true });
};
process.on("SIGINT", () => child.kill("SIGINT"));
process.on("SIGTERM", () => child.kill("SIGTERM"));
child.on("exit", async (code, signal) => {
  await stop();
  process.exit(code ?? (signal ? 1 : 0));
});
