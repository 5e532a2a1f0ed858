import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";

import { standInForSuite } from "../lib/suite.mjs";
import { startCore } from "./index.mjs";

const ISO_UTC = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const HOUR = 3_600_000;

describe("core stand-in: health and envelope", () => {
  const core = standInForSuite(() => startCore({ port: 0 }));
  beforeEach(() => core.controls.reset());

  test("listens on loopback at an ephemeral port", () => {
    assert.match(core.origin, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.notEqual(new URL(core.origin).port, "0");
  });

  test("GET /v1/health answers the envelope with the server time", async () => {
    const before = Date.now();
    const response = await fetch(`${core.origin}/v1/health`);
    const afterMs = Date.now();

    assert.equal(response.status, 200);
    assert.equal(response.headers.get("content-type"), "application/json; charset=utf-8");
    assert.equal(response.headers.get("cache-control"), "no-store");
    const body = await response.json();
    assert.equal(body.success, true);
    assert.deepEqual(Object.keys(body.data), ["serverTime"]);
    assert.match(body.data.serverTime, ISO_UTC);
    const serverTime = Date.parse(body.data.serverTime);
    assert.ok(serverTime >= before && serverTime <= afterMs, "serverTime is the current time");

    // The Date header carries the same instant, to the whole second.
    const date = Date.parse(response.headers.get("date"));
    assert.equal(date, Math.floor(serverTime / 1000) * 1000);
  });

  for (const offset of [HOUR, -HOUR, 2.5 * 86_400_000]) {
    test(`the clock offset ${offset} ms moves the body and the Date header`, async () => {
      core.controls.setClockOffset(offset);
      const before = Date.now();
      const response = await fetch(`${core.origin}/v1/health`);
      const afterMs = Date.now();
      const { data } = await response.json();

      const serverTime = Date.parse(data.serverTime);
      assert.ok(serverTime >= before + offset && serverTime <= afterMs + offset);
      const date = Date.parse(response.headers.get("date"));
      assert.equal(date, Math.floor(serverTime / 1000) * 1000);
    });
  }

  test("reset puts the clock back to real time", async () => {
    core.controls.setClockOffset(HOUR);
    core.controls.reset();
    const before = Date.now();
    const { data } = await (await fetch(`${core.origin}/v1/health`)).json();
    assert.ok(Date.parse(data.serverTime) - before < HOUR / 2);
  });

  test("a clock offset that is no finite number is refused", () => {
    for (const bad of [Number.NaN, Infinity, "3600"]) {
      assert.throws(() => core.controls.setClockOffset(bad), TypeError);
    }
  });

  for (const [method, path, status] of [
    ["GET", "/v1/nothing", 404],
    ["GET", "/health", 404],
    ["GET", "/v1/health/extra", 404],
    ["POST", "/v1/nothing", 404],
    ["POST", "/v1/health", 405],
    ["PUT", "/v1/health", 405],
  ]) {
    test(`${method} ${path} is refused with ${status} in the envelope`, async () => {
      const response = await fetch(`${core.origin}${path}`, { method });
      assert.equal(response.status, status);
      assert.equal(response.headers.get("cache-control"), "no-store");
      if (status === 405) assert.equal(response.headers.get("allow"), "GET");
      const body = await response.json();
      assert.equal(body.success, false);
      assert.equal(typeof body.error, "string");
      assert.ok(body.error.length > 0);
      assert.equal("data" in body, false);
    });
  }

  test("the query string does not change the route", async () => {
    const response = await fetch(`${core.origin}/v1/health?probe=1`);
    assert.equal(response.status, 200);
    assert.equal(core.controls.requests.at(-1).url, "/v1/health?probe=1");
    assert.equal(core.controls.requests.at(-1).path, "/v1/health");
  });
});
