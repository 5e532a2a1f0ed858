// The live configuration a test's program reads: where an installation puts
// it, in the configuration folder of the test's own home.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { demoLiveToken } from "../../../testing/live/index.mjs";

/** Puts the live configuration where the program of `desktop` reads it. */
export function configureLive(desktop, token = demoLiveToken) {
  const folder = path.join(desktop.home.env.XDG_CONFIG_HOME, "org.tormvale.wendrell");
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, "pelkor-live.json"), JSON.stringify({ token }));
}
