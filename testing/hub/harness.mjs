// Test harness for the hub's own tests: a hub on port 0 with quick pacing,
// real Socket.IO clients that record every event they receive, and what the
// tests expect of the hub's answers. Everything it starts is stopped by
// `withHub`, also when the test fails.

import { io } from "socket.io-client";

import { issueSessionToken } from "../lib/token.mjs";
import { until } from "../lib/until.mjs";
import { startHub } from "./index.mjs";

/** A session token as the sign-in stand-in issues it. */
export const TOKEN = issueSessionToken({
  subject: "0b6f3c1e-2d4a-4e5f-8a9b-7c6d5e4f3a2b",
  name: "Hub Tester",
  email: "hub.tester@quorvane.test",
});
export const ROBOT = "TSD-9651";

/** The keys of a lease grant on the wire: these, in this order, and nothing else. */
export const GRANT_KEYS = Object.freeze([
  "protocolVersion",
  "deviceId",
  "serverTime",
  "accessBasis",
  "canControl",
  "canObserve",
  "validUntil",
  "lease",
]);

/** The drive of a robot that no motion profile moves. */
export const AT_REST = Object.freeze({ forward: 0, reverse: 0, left: 0, right: 0 });

/**
 * Quick pacing: a grant runs 600 ms and is renewed every 150 ms, so a renewal
 * that arrives late by a scheduler hiccup still arrives long before the grant
 * ends.
 */
export const FAST = Object.freeze({
  grantMs: 600,
  renewEveryMs: 150,
  telemetryEveryMs: 40,
  profileSyncMs: 30,
});

/**
 * Runs `body(hub, connect)` against a fresh hub (which admits `TOKEN`), then
 * closes every client and stops the hub. `connect(options)` opens a client:
 * `auth` (default the test token as access token; undefined sends none), `robotId` (sent with
 * `auth_wendrell` on every connect; null sends nothing) and Socket.IO client
 * options (reconnection is off unless asked for).
 */
export async function withHub(options, body) {
  const hub = await startHub({ timing: FAST, ...options });
  const clients = [];
  const connect = (clientOptions = {}) => {
    const client = openClient(hub, clientOptions);
    clients.push(client);
    return client;
  };
  try {
    await body(hub, connect);
  } finally {
    for (const client of clients) client.socket.close();
    await hub.stop();
  }
}

/** Sends `payload` as a `profile_command` on `client` and resolves to its result. */
export async function command(client, payload) {
  const count = client.payloads("hardware_profile_result").length + 1;
  client.socket.emit("profile_command", payload);
  return (await client.waitFor("hardware_profile_result", () => true, count)).payload;
}

export function openClient(hub, { robotId = ROBOT, ...options }) {
  const socket = io(hub.origin, {
    auth: { accessToken: TOKEN },
    transports: ["websocket"],
    reconnection: false,
    forceNew: true,
    ...options,
  });
  const events = [];
  const lifecycle = [];
  socket.onAny((event, ...args) => events.push({ event, payload: args[0], at: Date.now() }));
  socket.on("connect", () => {
    lifecycle.push({ event: "connect" });
    if (robotId !== null) socket.emit("auth_wendrell", { tessirod_id: robotId });
  });
  socket.on("connect_error", (error) =>
    lifecycle.push({ event: "connect_error", message: error.message }),
  );
  socket.on("disconnect", (reason) => lifecycle.push({ event: "disconnect", reason }));

  const matching = (event, predicate) =>
    events.filter((e) => e.event === event && predicate(e.payload));
  return {
    socket,
    events,
    lifecycle,
    /** Payloads of `event` received so far. */
    payloads: (event) => events.filter((e) => e.event === event).map((e) => e.payload),
    /**
     * Waits for the `count`-th `event` whose payload satisfies `predicate`,
     * counting every event received since the connection; resolves to its
     * record. To wait for the effect of an action, use `next`.
     */
    async waitFor(event, predicate = () => true, count = 1) {
      await until(() => matching(event, predicate).length >= count, {
        what: `${count} x ${event}`,
      });
      return matching(event, predicate)[count - 1];
    },
    /**
     * Waits for the first `event` that arrives after this call and whose
     * payload satisfies `predicate`; resolves to its record. An event sent
     * before an action cannot show the action's effect, so waits for such
     * an effect look only at what comes after.
     */
    async next(event, predicate = () => true) {
      const from = events.length;
      const fresh = () => events.slice(from).find((e) => e.event === event && predicate(e.payload));
      await until(() => fresh() !== undefined, { what: `the next ${event} that matches` });
      return fresh();
    },
    async waitForLifecycle(event, count = 1) {
      await until(() => lifecycle.filter((e) => e.event === event).length >= count, {
        what: event,
      });
      return lifecycle.filter((e) => e.event === event)[count - 1];
    },
    /**
     * Resolves once everything the hub sent before now has arrived: the hub
     * answers `time:sync` in order on the same socket, so its answer comes
     * after every earlier event. Lets a test check that something was not sent.
     */
    async settle() {
      await socket.timeout(2000).emitWithAck("time:sync", {});
    },
  };
}
