import assert from "node:assert/strict";
import net from "node:net";
import { test } from "node:test";

import { demoAccount } from "./core/state.mjs";
import { startServices } from "./services.mjs";

test("startServices starts the core stand-in at the profile's origin and stops it", async () => {
  const services = await startServices(
    { core: "http://127.0.0.1:0", imageStorage: "127.0.0.1" },
    { demo: true },
  );
  let stopped = false;
  try {
    const core = services.list.find((s) => s.name === "core");
    assert.ok(core, "the core stand-in is registered");
    assert.match(core.origin, /^http:\/\/127\.0\.0\.1:\d+$/);
    const response = await fetch(`${core.origin}/v1/health`);
    assert.equal((await response.json()).success, true);
    assert.equal(core.server.state.accounts.get(demoAccount.token), demoAccount);

    await services.stop();
    stopped = true;
    await assert.rejects(fetch(`${core.origin}/v1/health`), TypeError);
  } finally {
    if (!stopped) await services.stop();
  }
});

/** Listens on `port` of 127.0.0.1 (0: any free one) and returns the server. */
async function occupy(port) {
  const server = net.createServer();
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  return server;
}
const release = (server) => new Promise((resolve) => server.close(resolve));

test("startServices stops the stand-ins it started when a later one cannot start", async () => {
  const probe = await occupy(0);
  const corePort = probe.address().port;
  await release(probe);
  const taken = await occupy(0);
  try {
    await assert.rejects(
      startServices({
        core: `http://127.0.0.1:${corePort}`,
        hub: `http://127.0.0.1:${taken.address().port}`,
      }),
      /EADDRINUSE/,
    );
  } finally {
    await release(taken);
  }
  // The core stand-in came up before the hub failed, and has let its port go.
  await release(await occupy(corePort));
});
