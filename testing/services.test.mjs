import assert from "node:assert/strict";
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
