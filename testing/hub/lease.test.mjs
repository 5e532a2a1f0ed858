// Lease grants and clock synchronisation over a real socket: the grants the
// hub renews, the broken grants the controls send, and the `time:sync`
// answers with their delays, drops and clock skew.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { until } from "../lib/until.mjs";
import { command, FAST, GRANT_KEYS, ROBOT, withHub } from "./harness.mjs";

const ISO = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

describe("grants", () => {
  test("the hub renews the grant before it runs out, each grant later than the one before", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state", () => true, 5);
      const grants = client.events.filter((e) => e.event === "lease_state");
      for (const { payload } of grants) {
        assert.deepEqual(Object.keys(payload), GRANT_KEYS);
        assert.equal(payload.protocolVersion, 1);
        assert.equal(payload.deviceId, ROBOT);
        assert.match(payload.serverTime, ISO);
        assert.match(payload.validUntil, ISO);
        assert.equal(Date.parse(payload.validUntil) - Date.parse(payload.serverTime), FAST.grantMs);
        assert.deepEqual(
          [payload.accessBasis, payload.canControl, payload.canObserve, payload.lease],
          ["operator", true, false, null],
        );
      }
      for (let i = 1; i < grants.length; i += 1) {
        assert.ok(
          grants[i].payload.serverTime > grants[i - 1].payload.serverTime,
          "later than the one before",
        );
        assert.ok(
          grants[i].at < Date.parse(grants[i - 1].payload.validUntil),
          `grant ${i} came before ${i - 1} ran out`,
        );
      }
    });
  });

  test("stopRenewals lets the grant run out: no new grant, the robot stops, and only stops are carried out", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state");
      await command(client, { profile_id: "motion.forward", enabled: true, value: 100 });

      const stoppedAt = new Date().toISOString();
      hub.controls.stopRenewals();
      const last = client.payloads("lease_state").at(-1);
      await until(() => hub.controls.robot(ROBOT).drive.forward === 0, {
        what: "the hub to stop the robot",
      });
      assert.ok(Date.now() >= Date.parse(last.validUntil) - 50, "not before the grant ran out");
      assert.deepEqual(
        client.payloads("lease_state").filter((g) => g.serverTime > stoppedAt),
        [],
        "no grant issued after the stop",
      );

      client.socket.emit("profile_command", {
        profile_id: "motion.reverse",
        enabled: true,
        value: 50,
      });
      client.socket.emit("profile_command", { profile_id: "motion.brake", enabled: false });
      await client.waitFor("hardware_profile_result", () => true, 3);
      assert.deepEqual(client.payloads("hardware_profile_result").slice(1), [
        { profile_id: "motion.reverse", success: false, error: "no control lease" },
        { profile_id: "motion.brake", success: true },
      ]);

      hub.controls.resumeRenewals();
      await client.waitFor("lease_state", (g) => g.serverTime > stoppedAt);
      client.socket.emit("profile_command", {
        profile_id: "motion.reverse",
        enabled: true,
        value: 50,
      });
      await client.waitFor("hardware_profile_result", () => true, 4);
      assert.equal(client.payloads("hardware_profile_result")[3].success, true);
    });
  });

  const broken = [
    {
      name: "sendBadGrant: a grant that runs 5,001 ms",
      send: (c) => c.sendBadGrant(),
      check: (g) =>
        Date.parse(g.validUntil) - Date.parse(g.serverTime) === 5001 && g.deviceId === ROBOT,
    },
    {
      name: "sendForeignGrant: a grant for another robot",
      send: (c) => c.sendForeignGrant(),
      check: (g) => g.deviceId !== ROBOT && g.canControl === true,
    },
    {
      name: "sendGrant: a fresh grant with the overrides",
      send: (c) => c.sendGrant({ protocolVersion: 2, canObserve: "yes" }),
      check: (g) => g.protocolVersion === 2 && g.canObserve === "yes" && g.deviceId === ROBOT,
    },
  ];
  for (const { name, send, check } of broken) {
    test(name, async () => {
      await withHub({}, async (hub, connect) => {
        const client = connect();
        await client.waitFor("lease_state");
        send(hub.controls);
        await client.waitFor("lease_state", check);
      });
    });
  }

  test("sendOlderGrant: a sound grant issued a second before the last one", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state");
      hub.controls.stopRenewals();
      await client.settle();
      const last = client.payloads("lease_state").at(-1);
      hub.controls.sendOlderGrant();
      const older = await client.waitFor("lease_state", (g) => g.serverTime < last.serverTime);
      assert.equal(Date.parse(last.serverTime) - Date.parse(older.payload.serverTime), 1000);
      assert.deepEqual(Object.keys(older.payload), GRANT_KEYS);
    });
  });

  test("setAccess changes the rights of the grants from now on", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state");
      const lease = {
        leaseId: "lease-42",
        startedAt: "2026-01-01T00:00:00.000Z",
        expiresAt: "2100-01-01T00:00:00.000Z",
      };
      hub.controls.setAccess({
        accessBasis: "registrar",
        canControl: false,
        canObserve: true,
        lease,
      });
      const observing = await client.waitFor("lease_state", (g) => g.canObserve);
      assert.deepEqual(
        [observing.payload.accessBasis, observing.payload.canControl, observing.payload.lease],
        ["registrar", false, lease],
      );
      client.socket.emit("profile_command", { profile_id: "headlight_1.100", enabled: true });
      assert.equal(
        (await client.waitFor("hardware_profile_result")).payload.error,
        "no control lease",
      );

      hub.controls.setAccess({ accessBasis: null, canControl: false });
      await client.waitFor("lease_state", (g) => g.accessBasis === null && g.validUntil === null);
    });
  });

  test("sendAuthState sends the status asked for", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state");
      hub.controls.sendAuthState("expired");
      await client.waitFor("auth_state", (s) => s.status === "expired");
    });
  });
});

describe("time:sync", () => {
  test("is answered with the hub's receive and send times", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = connect({ robotId: null });
      await client.waitForLifecycle("connect");
      const before = Date.now();
      const answer = await client.socket.timeout(2000).emitWithAck("time:sync", {});
      const after = Date.now();
      assert.deepEqual(Object.keys(answer), [
        "protocolVersion",
        "serverReceivedAt",
        "serverSentAt",
      ]);
      assert.equal(answer.protocolVersion, 1);
      assert.match(answer.serverReceivedAt, ISO);
      assert.match(answer.serverSentAt, ISO);
      const received = Date.parse(answer.serverReceivedAt);
      const sent = Date.parse(answer.serverSentAt);
      assert.ok(before <= received && received <= sent && sent <= after, "inside the round trip");
    });
  });

  test("a skewed clock shifts the answers and the grants alike", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state");
      hub.controls.setClockOffset(-3_600_000);
      hub.controls.sendGrant();
      const before = Date.now();
      const answer = await client.socket.timeout(2000).emitWithAck("time:sync", {});
      const after = Date.now();
      const skewed = (text) => Date.parse(text) + 3_600_000;
      assert.ok(before <= skewed(answer.serverReceivedAt) && skewed(answer.serverSentAt) <= after);
      const grant = await client.waitFor(
        "lease_state",
        (g) => Date.parse(g.serverTime) < before - 3_000_000,
      );
      assert.ok(skewed(grant.payload.serverTime) <= after);
    });
  });

  test("delayAcks holds the answer, and the hub's times show the delay", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect({ robotId: null });
      await client.waitForLifecycle("connect");
      hub.controls.delayAcks(150);
      const before = Date.now();
      const answer = await client.socket.timeout(2000).emitWithAck("time:sync", {});
      // Timers may fire a millisecond early by the wall clock's rounding.
      assert.ok(Date.now() - before >= 149, "the round trip takes the delay");
      assert.ok(Date.parse(answer.serverSentAt) - Date.parse(answer.serverReceivedAt) >= 149);
    });
  });

  test("dropAcks leaves the next requests unanswered and then answers again", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect({ robotId: null });
      await client.waitForLifecycle("connect");
      hub.controls.dropAcks(2);
      const results = await Promise.allSettled(
        [1, 2, 3].map(() => client.socket.timeout(300).emitWithAck("time:sync", {})),
      );
      assert.deepEqual(
        results.map((r) => r.status),
        ["rejected", "rejected", "fulfilled"],
      );
      await client.settle();
    });
  });
});
