import assert from "node:assert/strict";
import { connect } from "node:net";
import { beforeEach, describe, test } from "node:test";

import { standInForSuite } from "../lib/suite.mjs";
import { until } from "../lib/until.mjs";
import { startCore } from "./index.mjs";

async function health(core, init) {
  return fetch(`${core.origin}/v1/health`, init);
}

describe("core stand-in: test controls", () => {
  const core = standInForSuite(() => startCore({ port: 0 }));
  beforeEach(() => core.controls.reset());

  for (const [name, body, expectType, expectText] of [
    ["the refusal envelope", undefined, "application/json; charset=utf-8", null],
    [
      "an object as JSON",
      { success: true, data: { timestamp: "2026-01-01T00:00:00.000Z" } },
      "application/json; charset=utf-8",
      '{"success":true,"data":{"timestamp":"2026-01-01T00:00:00.000Z"}}',
    ],
    ["a string as it is", "upstream went away", "text/plain; charset=utf-8", "upstream went away"],
  ]) {
    test(`failNext without or with a body sends ${name}`, async () => {
      core.controls.failNext("/v1/health", 503, body);
      const response = await health(core);
      assert.equal(response.status, 503);
      assert.equal(response.headers.get("content-type"), expectType);
      assert.equal(response.headers.get("cache-control"), "no-store");
      const text = await response.text();
      if (expectText === null) {
        assert.deepEqual(JSON.parse(text), { success: false, error: "Service Unavailable" });
      } else {
        assert.equal(text, expectText);
      }
    });
  }

  test("planned failures are used once each, in order, and only under their prefix", async () => {
    core.controls.failNext("/v1/health", 500);
    core.controls.failNext("/v1/elsewhere", 401);
    core.controls.failNext("/v1/", 409);

    assert.equal((await health(core)).status, 500);
    // The 401 is planned for another path, so the next health call takes the 409.
    assert.equal((await health(core)).status, 409);
    assert.equal((await health(core)).status, 200);
    const other = await fetch(`${core.origin}/v1/elsewhere/deeper`);
    assert.equal(other.status, 401);
  });

  test("a planned status can be a success with a body of the test's choosing", async () => {
    core.controls.failNext("/v1/health", 200, { success: false });
    const response = await health(core);
    assert.equal(response.status, 200);
    assert.deepEqual(await response.json(), { success: false });
  });

  for (const [kind, type, pattern] of [
    ["html", "text/html; charset=utf-8", /^<!doctype html>/],
    ["json", "application/json; charset=utf-8", /^\{"success": true/],
  ]) {
    test(`malformNext "${kind}" sends a body that is no JSON, once`, async () => {
      core.controls.malformNext("/v1/health", kind);
      const response = await health(core);
      assert.equal(response.status, 200);
      assert.equal(response.headers.get("content-type"), type);
      const text = await response.text();
      assert.match(text, pattern);
      assert.throws(() => JSON.parse(text), SyntaxError);
      assert.equal((await (await health(core)).json()).success, true);
    });
  }

  test("malformNext takes a status for error pages", async () => {
    core.controls.malformNext("/v1/health", "html", 502);
    assert.equal((await health(core)).status, 502);
  });

  for (const [call, error] of [
    [(c) => c.failNext("/v1/health", 99), RangeError],
    [(c) => c.failNext("/v1/health", 600), RangeError],
    [(c) => c.failNext("/v1/health", "500"), RangeError],
    [(c) => c.failNext(42, 500), TypeError],
    [(c) => c.malformNext("/v1/health", "xml"), RangeError],
    [(c) => c.delay("/v1/health", -1), RangeError],
  ]) {
    test(`a bad control call is refused at once: ${call}`, () => {
      assert.throws(() => call(core.controls), error);
    });
  }

  test("delay answers late, with the time taken when it answers", async () => {
    core.controls.delay("/v1/health", 250);
    const started = Date.now();
    const response = await health(core);
    const elapsed = Date.now() - started;
    const { data } = await response.json();

    assert.ok(elapsed >= 245, `answered after ${elapsed} ms`);
    assert.ok(Date.parse(data.serverTime) >= started + 245, "the stamp is not the arrival time");
  });

  test("delay applies under its prefix only and ends with 0", async () => {
    core.controls.delay("/v1/elsewhere", 10_000);
    const started = Date.now();
    assert.equal((await health(core)).status, 200);
    assert.ok(Date.now() - started < 5_000);

    core.controls.delay("/v1/health", 10_000);
    core.controls.delay("/v1/health", 0);
    assert.equal((await health(core, { signal: AbortSignal.timeout(5_000) })).status, 200);
  });

  test("hang leaves the request unanswered while others are answered", async () => {
    core.controls.hang("/v1/elsewhere");
    const hung = fetch(`${core.origin}/v1/elsewhere`, { signal: AbortSignal.timeout(300) });
    assert.equal((await health(core)).status, 200);
    await assert.rejects(hung, { name: "TimeoutError" });
  });

  test("reset forgets delays, hangs, planned answers and the log", async () => {
    core.controls.hang("/v1/health");
    core.controls.delay("/v1/health", 10_000);
    core.controls.failNext("/v1/health", 500);
    core.controls.malformNext("/v1/health");
    await fetch(`${core.origin}/v1/nothing`);
    core.controls.reset();

    assert.deepEqual(core.controls.requests, []);
    const response = await health(core, { signal: AbortSignal.timeout(5_000) });
    assert.equal(response.status, 200);
    assert.equal((await response.json()).success, true);
  });

  test("the request log keeps method, path, headers and body of every request", async () => {
    const log = core.controls.requests;
    await fetch(`${core.origin}/v1/health?x=1`, {
      headers: {
        Authorization: "Bearer token-1",
        rid: "session",
        "st-auth-mode": "header",
        Cookie: "sid=abc",
      },
    });
    await fetch(`${core.origin}/v1/health`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: '{"slotId":"s1"}',
    });

    // The log is one live list: a reference taken earlier sees later requests.
    assert.equal(log.length, 2);
    const [first, second] = log;
    assert.equal(first.method, "GET");
    assert.equal(first.url, "/v1/health?x=1");
    assert.equal(first.path, "/v1/health");
    assert.equal(first.headers.authorization, "Bearer token-1");
    assert.equal(first.headers.rid, "session");
    assert.equal(first.headers["st-auth-mode"], "header");
    assert.equal(first.headers.cookie, "sid=abc");
    assert.equal(first.body, "");
    assert.equal(second.method, "POST");
    assert.equal(second.headers["content-type"], "application/json");
    assert.equal(second.body, '{"slotId":"s1"}');
    assert.equal("cookie" in second.headers, false);
  });
});

describe("core stand-in: stop", () => {
  for (const [name, arrange] of [
    ["a hung request", (c) => c.hang("/v1/health")],
    ["a delayed request", (c) => c.delay("/v1/health", 60_000)],
  ]) {
    test(`stop ends ${name} and frees the port`, { timeout: 5_000 }, async () => {
      const core = await startCore({ port: 0 });
      arrange(core.controls);
      const pending = fetch(`${core.origin}/v1/health`);
      pending.catch(() => {});
      await until(() => core.controls.requests.length === 1, { what: "the request to arrive" });

      const started = Date.now();
      await core.stop();
      assert.ok(Date.now() - started < 2_000, "stop did not wait for the request");
      await assert.rejects(pending, TypeError);

      const { port } = new URL(core.origin);
      await assert.rejects(
        new Promise((resolve, reject) => {
          const socket = connect(Number(port), "127.0.0.1", () => {
            socket.destroy();
            resolve();
          });
          socket.once("error", reject);
        }),
        { code: "ECONNREFUSED" },
      );
    });
  }

  test(
    "stop can be called twice and closes idle keep-alive connections",
    { timeout: 5_000 },
    async () => {
      const core = await startCore({ port: 0 });
      assert.equal((await fetch(`${core.origin}/v1/health`)).status, 200);
      const started = Date.now();
      await Promise.all([core.stop(), core.stop()]);
      await core.stop();
      assert.ok(Date.now() - started < 2_000);
    },
  );
});
