import { after, before } from "node:test";

import { chromium } from "playwright-core";

import { readFileSync } from "node:fs";
import path from "node:path";

import { startCore } from "../../../testing/core/index.mjs";
import { repoRoot, uiDist } from "./paths.mjs";
import { startStaticServer } from "./server.mjs";

// The system's Chromium, never a downloaded one. The flags keep it from
// reaching the network on its own (updates, sync, QUIC probes) and let it run
// as root in containers without a GPU.
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** Starts headless Chromium with one fresh context; `close` ends both. */
export async function launchChromium() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: CHROMIUM_ARGS,
  });
  const context = await browser.newContext();
  return {
    browser,
    context,
    close: async () => {
      await context.close();
      await browser.close();
    },
  };
}

/**
 * The built page served on loopback and a Chromium to open it in, for all the
 * tests of the enclosing `describe`: started before its first test, stopped
 * after its last. The page pings the core web service from its first moment,
 * so the core stand-in runs at its local-profile address too. The returned
 * object gets `url` (the page's origin), `browser`, `context` (a shared fresh
 * context) and `core` once the suite begins.
 */
export function chromiumOnBuiltPage() {
  const site = {};
  let server;
  let launched;
  let core;
  before(async () => {
    const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
    const coreUrl = new URL(deployment.core);
    core = await startCore({ host: coreUrl.hostname, port: Number(coreUrl.port) });
    server = await startStaticServer(uiDist());
    launched = await launchChromium();
    Object.assign(site, {
      url: server.url,
      browser: launched.browser,
      context: launched.context,
      core,
    });
  });
  after(async () => {
    await launched?.close();
    await server?.close();
    await core?.stop();
  });
  return site;
}
