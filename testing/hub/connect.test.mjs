// The hub's doors: who may connect, from which page origins, and what the
// transport controls do to a connected page.

import assert from "node:assert/strict";
import { request } from "node:http";
import { describe, test } from "node:test";

import { io } from "socket.io-client";

import { demoAccount } from "../core/state.mjs";
import { issueSessionToken, unsignedToken } from "../lib/token.mjs";
import { until } from "../lib/until.mjs";
import { startServices } from "../services.mjs";
import { command, ROBOT, TOKEN, withHub } from "./harness.mjs";
import { UNKNOWN_TOKEN_MESSAGE } from "./index.mjs";

const operator = {
  subject: "9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a",
  name: "Other",
  email: "other@quorvane.test",
};

describe("handshake", () => {
  const refused = [
    { name: "no authentication data", auth: undefined },
    { name: "no token", auth: {} },
    { name: "a made-up token", auth: { accessToken: "someone-elses-token" } },
    {
      name: "a token signed with another key",
      auth: { accessToken: issueSessionToken(operator, { key: "forged" }) },
    },
    {
      name: "an expired token",
      auth: {
        accessToken: issueSessionToken(operator, {
          nowSeconds: 1_700_000_000,
          lifetimeSeconds: 60,
        }),
      },
    },
    {
      name: "an unsigned token",
      auth: {
        accessToken: unsignedToken({ supertokens_id: operator.subject, exp: 4_102_444_800 }),
      },
    },
    {
      name: "a signed token without a subject",
      auth: { accessToken: issueSessionToken({ ...operator, subject: " " }) },
    },
    { name: "a token that is no text", auth: { accessToken: 42 } },
    { name: "an empty token", auth: { accessToken: "" } },
  ];
  for (const { name, auth } of refused) {
    test(`a handshake with ${name} is refused before any session exists`, async () => {
      await withHub({}, async (hub, connect) => {
        const client = connect({ auth });
        const failure = await client.waitForLifecycle("connect_error");
        assert.equal(failure.message, UNKNOWN_TOKEN_MESSAGE);
        assert.equal(hub.controls.connections, 0);
        assert.deepEqual(
          hub.controls.handshakes.map((h) => [h.accepted, h.reason]),
          [[false, UNKNOWN_TOKEN_MESSAGE]],
        );
        assert.deepEqual(hub.received, [], "nothing from a refused socket reaches the hub");
      });
    });
  }

  test("a known token connects, and the handshake is recorded as the page sent it", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect({
        auth: { accessToken: TOKEN },
        extraHeaders: { origin: "quorvane://localhost" },
      });
      await client.waitFor("lease_state");
      assert.equal(hub.controls.connections, 1);
      assert.deepEqual(hub.controls.handshakes, [
        {
          auth: { accessToken: TOKEN },
          origin: "quorvane://localhost",
          accepted: true,
          reason: null,
        },
      ]);
    });
  });

  test("a known token under the field name token is admitted as well", async () => {
    await withHub({}, async (hub, connect) => {
      await connect({ auth: { token: TOKEN } }).waitFor("auth_state");
      assert.deepEqual(hub.controls.handshakes[0].auth, { token: TOKEN });
    });
  });

  test("a request outside the Socket.IO path is answered 404 at once", async () => {
    await withHub({}, async (hub) => {
      assert.equal((await raw(hub.origin, { path: "/" })).status, 404);
    });
  });

  test("refuseHandshakes turns away even a known token until acceptHandshakes", async () => {
    await withHub({}, async (hub, connect) => {
      hub.controls.refuseHandshakes("Hub is in maintenance");
      const refused = connect();
      assert.equal(
        (await refused.waitForLifecycle("connect_error")).message,
        "Hub is in maintenance",
      );

      hub.controls.acceptHandshakes();
      const admitted = connect();
      await admitted.waitFor("auth_state");
      assert.deepEqual(
        hub.controls.handshakes.map((h) => h.accepted),
        [false, true],
      );
    });
  });

  test("the demo account's token is admitted only with demo", async () => {
    await withHub({ demo: true }, async (_hub, connect) => {
      await connect({ auth: { accessToken: demoAccount.token } }).waitFor("auth_state");
    });
    await withHub({}, async (_hub, connect) => {
      const client = connect({ auth: { accessToken: demoAccount.token } });
      assert.equal((await client.waitForLifecycle("connect_error")).message, UNKNOWN_TOKEN_MESSAGE);
    });
  });
});

/** A raw HTTP request to the hub, for the cross-origin answers of long polling. */
function raw(origin, { method = "GET", path, headers = {} }) {
  return new Promise((resolve, reject) => {
    const req = request(`${origin}${path}`, { method, headers, agent: false }, (res) => {
      res.resume();
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers }));
    });
    req.on("error", reject);
    req.end();
  });
}

describe("cross-origin long polling", () => {
  const path = "/socket.io/?EIO=4&transport=polling";
  const origins = [
    { origin: "quorvane://localhost", allowed: true },
    { origin: "http://127.0.0.1:5173", allowed: true },
    { origin: "http://localhost:4173", allowed: true },
    { origin: "https://elsewhere.example", allowed: false },
    { origin: "http://127.0.0.1.elsewhere.example", allowed: false },
  ];
  for (const { origin, allowed } of origins) {
    test(`a polling request from ${origin} is ${allowed ? "answered for that origin with credentials" : "given no CORS headers"}`, async () => {
      await withHub({}, async (hub) => {
        const answer = await raw(hub.origin, { path, headers: { origin } });
        assert.equal(answer.status, 200);
        if (allowed) {
          assert.equal(answer.headers["access-control-allow-origin"], origin);
          assert.equal(answer.headers["access-control-allow-credentials"], "true");
        } else {
          assert.equal(answer.headers["access-control-allow-origin"], undefined);
        }
      });
    });
  }

  test("a preflight from the page's origin is allowed", async () => {
    await withHub({}, async (hub) => {
      const answer = await raw(hub.origin, {
        method: "OPTIONS",
        path,
        headers: {
          origin: "quorvane://localhost",
          "access-control-request-method": "POST",
          "access-control-request-headers": "content-type",
        },
      });
      assert.equal(answer.status, 204);
      assert.equal(answer.headers["access-control-allow-origin"], "quorvane://localhost");
      assert.match(answer.headers["access-control-allow-methods"], /POST/);
      assert.match(answer.headers["access-control-allow-headers"], /Content-Type/);
    });
  });

  test("a page can hold its session over long polling alone", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = connect({
        transports: ["polling"],
        extraHeaders: { origin: "quorvane://localhost" },
      });
      await client.waitFor("lease_state");
      assert.equal(client.socket.io.engine.transport.name, "polling");
    });
  });
});

describe("transport controls", () => {
  test("dropTransport cuts the connection; the page's client reconnects and authenticates afresh", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect({
        reconnection: true,
        reconnectionDelay: 20,
        reconnectionDelayMax: 20,
      });
      const first = await client.waitFor("lease_state");
      hub.controls.dropTransport();

      assert.equal((await client.waitForLifecycle("disconnect")).reason, "transport close");
      await client.waitForLifecycle("connect", 2);
      await client.waitFor("lease_state", (grant) => grant.serverTime > first.payload.serverTime);
      assert.deepEqual(
        hub.received.filter((r) => r.event === "auth_wendrell").map((r) => r.payload),
        [{ tessirod_id: ROBOT }, { tessirod_id: ROBOT }],
      );
      assert.equal(hub.controls.connections, 1, "the old session is gone");
    });
  });

  test("kick disconnects on the hub's initiative, the page does not reconnect, and the robot stops", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect({
        reconnection: true,
        reconnectionDelay: 20,
        reconnectionDelayMax: 20,
      });
      await client.waitFor("lease_state");
      await command(client, { profile_id: "motion.forward", enabled: true, value: 100 });
      assert.equal(hub.controls.robot(ROBOT).drive.forward, 100);

      hub.controls.kick();
      assert.equal((await client.waitForLifecycle("disconnect")).reason, "io server disconnect");
      assert.equal(hub.controls.connections, 0);
      assert.equal(
        hub.controls.robot(ROBOT).drive.forward,
        0,
        "the robot does not drive on without its link",
      );
      assert.equal(client.socket.connected, false);
    });
  });
});

test("startServices runs the hub with the demo robot alive for the demo account", async () => {
  const services = await startServices({ hub: "http://127.0.0.1:0" }, { demo: true });
  const socket = io(services.list.find((s) => s.name === "hub").origin, {
    auth: { accessToken: demoAccount.token },
    transports: ["websocket"],
    reconnection: false,
  });
  try {
    const seen = new Set();
    socket.onAny((event, payload) => {
      if (event === "tessirod_status") seen.add(`status:${payload.status}`);
      if (event === "tessirod_telemetry" && payload.seq >= 2) seen.add("telemetry");
    });
    socket.on("connect", () => socket.emit("auth_wendrell", { tessirod_id: "TSD-9651" }));
    await until(() => seen.has("status:online") && seen.has("telemetry"), {
      what: "a living robot",
    });
  } finally {
    socket.close();
    await services.stop();
  }
});
