// Starts the loopback stand-ins for the maker's services on the ports of the
// local deployment profile, then the program given after "--", and stops the
// stand-ins when the program ends.
//
//   node testing/run-local.mjs -- build/quorvane [args...]
//
// With --renter before "--" a second account rents PELKOR and a second copy
// of the program starts for it, on a session bus and with folders of its own
// (so it is no second launch of the first): the renter drives there while the
// demo operator watches and can take over in the first window.

import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { isS3Board } from "./hub/media/camera.mjs";
import { demoLiveToken } from "./live/index.mjs";
import { demoRobots } from "./hub/roster.mjs";
import { demoRenter, startRental } from "./observation.mjs";
import { startServices } from "./services.mjs";
import { DEMO_PASSWORD } from "./signin/index.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const deployment = JSON.parse(
  readFileSync(path.join(root, "deploy", "local.json"), "utf8"),
);

const dash = process.argv.indexOf("--");
const [program, ...args] = dash >= 0 ? process.argv.slice(dash + 1) : [];
const withRenter = process.argv.slice(2, dash >= 0 ? dash : undefined).includes("--renter");
if (!program) {
  console.error("usage: node testing/run-local.mjs [--renter] -- <program> [args...]");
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

let renterClient = null;
let renterHome = null;
if (withRenter) {
  const robotId = "TSD-9651";
  const lease = startRental(services, { robotId });
  const signIn = services.list.find((s) => s.name === "signIn")?.server;
  signIn?.controls.addOperator({ ...demoRenter, password: DEMO_PASSWORD });
  console.log(
    `rental ${lease.leaseId}: PELKOR ${robotId} rented to ${demoRenter.email} ` +
      `(password "${DEMO_PASSWORD}") until ${lease.expiresAt}`,
  );
  // Its own session bus and folders: the renter's copy keeps its own
  // sign-in and is not handed over to the first copy as a second launch.
  renterHome = mkdtempSync(path.join(os.tmpdir(), "quorvane-renter-"));
  const folders = Object.fromEntries(
    ["CONFIG", "DATA", "CACHE"].map((kind) => [
      `XDG_${kind}_HOME`,
      path.join(renterHome, kind.toLowerCase()),
    ]),
  );
  renterClient = spawn("dbus-run-session", ["--", program, ...args], {
    stdio: "inherit",
    env: { ...process.env, ...folders },
  });
  console.log(`renter client started: sign in there as ${demoRenter.email}`);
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
  if (renterClient !== null && renterClient.exitCode === null) renterClient.kill("SIGTERM");
  if (renterHome !== null) rmSync(renterHome, { recursive: true, force: true });
  await services.stop();
  rmSync(configHome, { recursive: true, force: true });
};
process.on("SIGINT", () => child.kill("SIGINT"));
process.on("SIGTERM", () => child.kill("SIGTERM"));
child.on("exit", async (code, signal) => {
  await stop();
  process.exit(code ?? (signal ? 1 : 0));
});
