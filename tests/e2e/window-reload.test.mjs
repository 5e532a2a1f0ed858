// Reloading the program window's page again and again while the robot's
// video and audio play and the menu's music starts: each reload leaves the
// shell with calls the old page made and will never see answered, and media
// of the old page still arriving. The program must stay up, and each new
// page must show the robot's picture again.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { startServices } from "../../testing/services.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { describePageMedia, describeRobotMedia, keepPageRecord, videoShown } from "./lib/reconnect.mjs";
import { openControlFromMenu, reloadPage, signInByStorage } from "./lib/signedIn.mjs";
import { startDesktop } from "./lib/window.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));

const ROUNDS = 8;
const UNMUTE = `const v = document.querySelector("video.rc-video-p4");
  v.muted = false;
  await v.play().catch(() => undefined);
  return true;`;

describe("reloading the program window's page with the robot's media playing", () => {
  const suite = {};
  before(async () => {
    suite.services = await startServices(deployment, { demo: true });
    suite.desktop = await startDesktop({ audio: true });
    await signInByStorage(suite.desktop.app.probe);
  });
  after(async () => {
    await suite.desktop?.stop();
    await suite.services?.stop();
  });

  it(`stays up over ${ROUNDS} reloads and shows the picture after each`, async () => {
    const { probe, child } = suite.desktop.app;
    await openControlFromMenu(probe);
    await probe.waitFor(videoShown, { timeout: 90_000 });
    for (let round = 1; round <= ROUNDS; round += 1) {
      await probe.eval(UNMUTE);
      // Reloads fall at different moments of the page's traffic.
      await new Promise((resolve) => setTimeout(resolve, 200 * round));
      await reloadPage(probe);
      // Every other round reloads once more from the menu, with its music.
      if (round % 2 === 0) await reloadPage(probe);
      await keepPageRecord(probe);
      await openControlFromMenu(probe);
      await probe.waitFor(videoShown, { timeout: 90_000 }).catch(async (error) => {
        const hub = suite.services.list.find((s) => s.name === "hub").server;
        throw new Error(
          `${error.message}\n  in round ${round}, the page: ${await describePageMedia(probe)}` +
            `\n  the robot's media sessions: ${describeRobotMedia(hub)}`,
          { cause: error },
        );
      });
      assert.equal(child.exitCode, null, `the program ended in round ${round}`);
    }
  });
});
