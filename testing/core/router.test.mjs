import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { createRouter } from "./router.mjs";

describe("core stand-in: router", () => {
  const router = createRouter();
  const status = () => "status";
  const book = () => "book";
  const badge = () => "badge";
  router.get("/v1/device/:id/status", status);
  router.post("/v1/device/:id/schedule/book", book);
  router.put("/v1/marquelle/:id", badge);

  for (const [method, path, expected] of [
    ["GET", "/v1/device/TSD-9651/status", { handler: status, params: { id: "TSD-9651" } }],
    ["GET", "/v1/device/a%2Fb%20c/status", { handler: status, params: { id: "a/b c" } }],
    ["POST", "/v1/device/x/schedule/book", { handler: book, params: { id: "x" } }],
    ["PUT", "/v1/marquelle/m1", { handler: badge, params: { id: "m1" } }],
    ["POST", "/v1/device/x/status", { allowed: ["GET"] }],
    ["GET", "/v1/device//status", null],
    ["GET", "/v1/device/x/status/", null],
    ["GET", "/v1/device/%E0%A4%A/status", null],
    ["GET", "/v1/device/x", null],
    ["GET", "/V1/device/x/status", null],
  ]) {
    test(`${method} ${path}`, () => {
      assert.deepEqual(router.match(method, path), expected);
    });
  }

  test("a path answered by several methods lists them all for a wrong one", () => {
    const r = createRouter();
    r.get("/v1/thing", () => null);
    r.put("/v1/thing", () => null);
    assert.deepEqual(r.match("DELETE", "/v1/thing"), { allowed: ["GET", "PUT"] });
  });

  test("a pattern without a leading slash is refused when it is added", () => {
    assert.throws(() => createRouter().get("v1/health", () => null), /must start with/);
  });
});
