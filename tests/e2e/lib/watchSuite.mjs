// Shared steps of the tests in which one operator watches another's session:
// the stand-ins with the robots' WebRTC media on the local profile's ports,
// the built page on loopback, Chromium with the WebRTC flags, and pages
// signed in as a given account on the demo robot's control screen.

import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before } from "node:test";

import { chromium } from "playwright-core";

import { startServices } from "../../../testing/services.mjs";
import { openRobotFromMenu } from "./controlPage.mjs";
import { webrtcChromiumArgs } from "./netns.mjs";
import { openPage } from "./page.mjs";
import { repoRoot, uiDist } from "./paths.mjs";
import { startStaticServer } from "./server.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));

/**
 * Registers the suite's start and end. The returned record holds
 * `services`, `hub`, `core`, `site` and `browser` once the suite has started.
 */
export function watchSuite() {
  const suite = {};
  before(async () => {
    suite.services = await startServices(deployment, { demo: true });
    suite.hub = suite.services.list.find((s) => s.name === "hub").server;
    suite.core = suite.services.list.find((s) => s.name === "core").server;
    suite.site = await startStaticServer(uiDist());
    suite.browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: webrtcChromiumArgs,
    });
  });
  after(async () => {
    await suite.browser?.close();
    await suite.site?.close();
    await suite.services?.stop();
  });
  return suite;
}

/**
 * A Chromium page at 1280 x 800 signed in with `token`, on the control screen
 * of `robotId`; console problems matching `allow` are expected; `init`, when
 * given, runs in the page before any of its own scripts. Its context closes
 * when test `t` ends.
 */
export async function chromiumAs(t, suite, { token, robotId, allow = [], init = null }) {
  const context = await suite.browser.newContext({ viewport: { width: 1280, height: 800 } });
  t.after(() => context.close());
  // Two pages each decoding and one encoding video load a small machine;
  // a page's first load may take longer than the default.
  context.setDefaultNavigationTimeout(90_000);
  await context.addInitScript(
    ([key, value]) => localStorage.setItem(key, value),
    ["tormvale.auth_token", token],
  );
  if (init !== null) await context.addInitScript(init);
  const page = await openPage(t, context, { allow });
  await openRobotFromMenu(page, { site: suite.site, robotId });
  return page;
}
