import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";

import { demoAccount } from "./core/state.mjs";
import { FAST, openClient } from "./hub/harness.mjs";
import { issueSessionToken } from "./lib/token.mjs";
import { demoRenter, startRental } from "./observation.mjs";
import { startServices } from "./services.mjs";

const ROBOT = "TSD-9651";
const loopback = { core: "http://127.0.0.1:0", hub: "http://127.0.0.1:0" };

describe("rentals, observation and takeover across the core and hub stand-ins", () => {
  let services;
  let core;
  let hub;
  const clients = [];
  let lease;

  before(async () => {
    services = await startServices(loopback, { demo: true, media: false, timing: FAST });
    core = services.list.find((s) => s.name === "core").server;
    hub = services.list.find((s) => s.name === "hub").server;
  });
  after(async () => {
    for (const client of clients) client.socket.close();
    await services?.stop();
  });
  beforeEach(() => {
    for (const client of clients.splice(0)) client.socket.close();
    hub.controls.observation.reset();
    lease = startRental(services, { robotId: ROBOT });
  });

  const open = (token) => {
    const client = openClient(hub, { auth: { accessToken: token } });
    clients.push(client);
    return client;
  };
  const renterAndObserver = async () => {
    const renter = open(issueSessionToken(demoRenter));
    const observer = open(demoAccount.token);
    await renter.waitFor("lease_state");
    await observer.waitFor("lease_state");
    return { renter, observer };
  };
  const takeover = (token, body) =>
    fetch(`${core.origin}/v1/device/${ROBOT}/takeover`, {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
      },
      body: JSON.stringify(body),
    });

  test("grants control to the renter and only observation, with the lease, to the operator", async () => {
    const { renter, observer } = await renterAndObserver();
    const renterGrant = (await renter.next("lease_state")).payload;
    assert.deepEqual(
      [renterGrant.accessBasis, renterGrant.canControl, renterGrant.canObserve, renterGrant.lease],
      ["renter", true, false, lease],
    );
    const observerGrant = (await observer.next("lease_state")).payload;
    assert.deepEqual(
      [observerGrant.accessBasis, observerGrant.canControl, observerGrant.canObserve],
      ["operator", false, true],
    );
    assert.deepEqual(observerGrant.lease, lease);
  });

  test("pairs a watcher with the renter and relays the pair's signals and close", async () => {
    const { renter, observer } = await renterAndObserver();
    const sourceSession = renter.next("observer:session");
    const viewerSession = observer.next("observer:session");
    // A renter may not watch: its wish is ignored.
    renter.socket.emit("observer:watch");
    observer.socket.emit("observer:watch");
    const source = (await sourceSession).payload;
    const viewer = (await viewerSession).payload;
    assert.equal(source.session_id, viewer.session_id);
    assert.deepEqual(
      [source.role, viewer.role, source.tessirod_id, source.ice_servers],
      ["source", "viewer", ROBOT, []],
    );
    const id = source.session_id;

    const offer = observer.next("observer:signal");
    renter.socket.emit("observer:signal", { session_id: id, type: "offer", sdp: "v=0 offer" });
    assert.deepEqual((await offer).payload, { session_id: id, type: "offer", sdp: "v=0 offer" });
    const answer = renter.next("observer:signal");
    observer.socket.emit("observer:signal", { session_id: id, type: "answer", sdp: "v=0 answer" });
    assert.equal((await answer).payload.sdp, "v=0 answer");

    // Signals of unknown pairs or of no pair member go nowhere.
    observer.socket.emit("observer:signal", { session_id: "obs-x", type: "offer", sdp: "x" });
    const closed = renter.next("observer:close");
    observer.socket.emit("observer:unwatch");
    assert.deepEqual((await closed).payload, { session_id: id });
    await renter.settle();
    assert.equal(renter.payloads("observer:signal").length, 1);
    assert.deepEqual(hub.controls.observation.pairs, []);
    const recorded = hub.received.map((r) => r.event).filter((e) => e.startsWith("observer:"));
    assert.ok(recorded.includes("observer:watch") && recorded.includes("observer:unwatch"));
  });

  test("pairs a watcher again at the renter's next grant after the renter closed its pair", async () => {
    const { renter, observer } = await renterAndObserver();
    const first = observer.next("observer:session");
    observer.socket.emit("observer:watch");
    const id = (await first).payload.session_id;

    // The renter's page ends the observation (its grant lapsed, say); the
    // observer, which still watches, gets a new pair with the renter once
    // the renter is granted again.
    const closed = observer.next("observer:close");
    const sourceAgain = renter.next("observer:session", (s) => s.session_id !== id);
    const viewerAgain = observer.next("observer:session", (s) => s.session_id !== id);
    renter.socket.emit("observer:close", { session_id: id });
    assert.deepEqual((await closed).payload, { session_id: id });
    const source = await sourceAgain;
    const viewer = await viewerAgain;
    assert.equal(source.payload.session_id, viewer.payload.session_id);
    assert.deepEqual([source.payload.role, viewer.payload.role], ["source", "viewer"]);
    const renterEvents = renter.events.map((e) => e.event);
    const sessionAt = renterEvents.lastIndexOf("observer:session");
    assert.equal(renterEvents[sessionAt - 1], "lease_state", "paired again before a grant");
    assert.equal(hub.controls.observation.pairs.length, 1);
  });

  test("a confirmed takeover ends the rental and moves control to the operator", async () => {
    const { renter, observer } = await renterAndObserver();
    observer.socket.emit("observer:watch");
    await observer.waitFor("observer:session");
    const renterClosed = renter.next("observer:close");
    const observerClosed = observer.next("observer:close");
    const renterGrant = renter.next("lease_state", (g) => !g.canControl);
    const observerGrant = observer.next("lease_state", (g) => g.canControl);

    const response = await takeover(demoAccount.token, { leaseId: lease.leaseId });
    assert.equal(response.status, 200);
    const { data } = await response.json();
    assert.deepEqual([data.deviceId, data.leaseId, data.status], [ROBOT, lease.leaseId, "completed"]);
    assert.ok(!Number.isNaN(Date.parse(data.endedAt)));

    assert.deepEqual((await renterGrant).payload.lease, null);
    assert.equal((await observerGrant).payload.accessBasis, "operator");
    await renterClosed;
    await observerClosed;
    const leases = await fetch(`${core.origin}/v1/me/leasing`, {
      headers: { Authorization: `Bearer ${demoRenter.token}` },
    }).then((r) => r.json());
    const ended = leases.data.leases.find((l) => l.leaseId === lease.leaseId);
    assert.equal(ended.status, "completed");
    // The same takeover again finds no running rental.
    assert.equal((await takeover(demoAccount.token, { leaseId: lease.leaseId })).status, 409);
  });

  for (const [name, token, body, status] of [
    ["without a token", null, () => ({ leaseId: lease.leaseId }), 401],
    ["by the renter", demoRenter.token, () => ({ leaseId: lease.leaseId }), 403],
    ["for another lease", demoAccount.token, () => ({ leaseId: "lease-other" }), 409],
    ["without a lease id", demoAccount.token, () => ({}), 400],
  ]) {
    test(`a takeover ${name} is refused with ${status} and changes nothing`, async () => {
      const { renter, observer } = await renterAndObserver();
      assert.equal((await takeover(token, body())).status, status);
      assert.notEqual(hub.controls.observation.rental(ROBOT), null);
      const renterGrant = (await renter.next("lease_state")).payload;
      const observerGrant = (await observer.next("lease_state")).payload;
      assert.equal(renterGrant.canControl, true);
      assert.deepEqual([observerGrant.canControl, observerGrant.canObserve], [false, true]);
    });
  }
});
