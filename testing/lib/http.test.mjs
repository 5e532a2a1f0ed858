import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { createStandInServer, readBody, sendAnswer } from "./http.mjs";
import { listen } from "./listen.mjs";

const INTERNAL = { status: 500, body: { success: false, error: "Internal error." } };

/** Runs `body(origin)` against a stand-in server around `handle`, then stops it. */
async function withServer(handle, body) {
  const listening = await listen(createStandInServer("test", handle, INTERNAL), {
    host: "127.0.0.1",
    port: 0,
  });
  try {
    await body(listening.origin);
  } finally {
    await listening.stop();
  }
}

describe("stand-in HTTP plumbing", () => {
  test("a fault in the handler is shown and answered as a failing service", async (t) => {
    const errors = t.mock.method(console, "error", () => {});
    await withServer(
      async () => {
        throw new Error("broken route");
      },
      async (origin) => {
        const response = await fetch(origin, { headers: { Origin: "quorvane://localhost" } });
        assert.equal(response.status, 500);
        assert.equal(response.headers.get("cache-control"), "no-store");
        assert.equal(response.headers.get("access-control-allow-origin"), "quorvane://localhost");
        assert.deepEqual(await response.json(), INTERNAL.body);
      },
    );
    assert.equal(errors.mock.callCount(), 1);
    assert.equal(errors.mock.calls[0].arguments[0], "test stand-in:");
    assert.equal(errors.mock.calls[0].arguments[1].message, "broken route");
  });

  test("a fault after the answer has begun leaves that answer alone", async (t) => {
    t.mock.method(console, "error", () => {});
    await withServer(
      async (_req, res) => {
        res.writeHead(200, { "Content-Type": "text/plain" });
        res.end("partial");
        throw new Error("late fault");
      },
      async (origin) => {
        const response = await fetch(origin);
        assert.equal(response.status, 200);
        assert.equal(await response.text(), "partial");
      },
    );
  });

  for (const [name, size, expected] of [
    ["below the limit", 7, "x".repeat(7)],
    ["at the limit", 8, "x".repeat(8)],
    ["above the limit", 9, null],
  ]) {
    test(`readBody with a limit: a body ${name} reads as ${expected === null ? "null" : "text"}`, async () => {
      const bodies = [];
      await withServer(
        async (req, res) => {
          bodies.push(await readBody(req, { maxBytes: 8 }));
          sendAnswer(res, { status: 200, body: { ok: true } }, {});
        },
        async (origin) => {
          // The answer arrives even for a body over the limit: the rest is drained.
          const response = await fetch(origin, { method: "POST", body: "x".repeat(size) });
          assert.equal(response.status, 200);
        },
      );
      assert.deepEqual(bodies, [expected]);
    });
  }
});
