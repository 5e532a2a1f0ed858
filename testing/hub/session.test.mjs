// A page's session with the hub after `auth_wendrell`: what the hub sends,
// in which order, and how the robot status, the profile synchronisation and
// the telemetry follow the controls.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { AT_REST, ROBOT, withHub } from "./harness.mjs";
import { demoProfiles, profileRules } from "./profiles.mjs";

const SYNC_ID = /^[a-zA-Z0-9-]{1,64}$/;

describe("opening", () => {
  test("auth_wendrell is answered with auth state, profiles, status and a grant, in this order", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = connect();
      const ready = await client.waitFor("hardware_profile_sync");
      const order = client.events.map((e) => e.event).filter((e) => e !== "tessirod_telemetry");
      assert.deepEqual(order.slice(0, 5), [
        "auth_state",
        "hardware_profiles",
        "tessirod_status",
        "lease_state",
        "hardware_profile_sync",
      ]);
      assert.deepEqual(client.payloads("auth_state")[0], { status: "success" });
      assert.deepEqual(client.payloads("tessirod_status")[0], {
        tessirod_id: ROBOT,
        status: "online",
      });

      const [profiles] = client.payloads("hardware_profiles");
      assert.deepEqual(Object.keys(profiles), ["tessirod_id", "board_preset", "rules", "sync"]);
      assert.equal(profiles.tessirod_id, ROBOT);
      assert.deepEqual(profiles.rules, profileRules(demoProfiles));
      assert.equal(profiles.sync.state, "pending");
      assert.match(profiles.sync.sync_id, SYNC_ID);
      assert.deepEqual(ready.payload, {
        tessirod_id: ROBOT,
        sync_id: profiles.sync.sync_id,
        state: "ready",
      });
    });
  });

  test("every rule is a profile record the page keeps: an id and only the known optional fields", () => {
    const known = new Set(["id", "label", "mode", "servo_mode", "duration_ms", "system"]);
    const ids = new Set();
    for (const rule of profileRules(demoProfiles)) {
      assert.equal(typeof rule.id, "string");
      assert.ok(!ids.has(rule.id), `${rule.id} is listed once`);
      ids.add(rule.id);
      for (const key of Object.keys(rule)) assert.ok(known.has(key), `${rule.id}: ${key}`);
    }
  });

  test("an unknown robot is denied and gets nothing else", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect({ robotId: "TSD-0404" });
      await client.waitFor("auth_state");
      await client.settle();
      assert.deepEqual(
        client.events.map((e) => [e.event, e.payload]),
        [["auth_state", { status: "denied" }]],
      );
      assert.deepEqual(hub.controls.robot(ROBOT).drive, AT_REST);
    });
  });

  test("an offline robot reports its status and grants but sends no telemetry", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = connect({ robotId: "TSD-1851" });
      await client.waitFor("lease_state", () => true, 3);
      assert.deepEqual(client.payloads("tessirod_status"), [
        { tessirod_id: "TSD-1851", status: "offline" },
      ]);
      assert.deepEqual(client.payloads("tessirod_telemetry"), []);
    });
  });

  test("a second auth_wendrell rebinds the session to the robot it names", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state");
      client.socket.emit("auth_wendrell", { tessirod_id: "TSD-1851" });
      await client.waitFor("lease_state", (grant) => grant.deviceId === "TSD-1851");
      const marker = client.events.length;
      await client.waitFor("lease_state", (grant) => grant.deviceId === "TSD-1851", 3);
      const later = client.events.slice(marker);
      assert.ok(
        later.every((e) => e.payload?.deviceId !== ROBOT && e.payload?.tessirod_id !== ROBOT),
      );
    });
  });
});

describe("profile synchronisation", () => {
  test("a held synchronisation stays pending until it is released in the state asked for", async () => {
    await withHub({}, async (hub, connect) => {
      hub.controls.holdProfileSync();
      const client = connect();
      // Well past the 30 ms after which a free synchronisation turns ready.
      await client.waitFor("lease_state", () => true, 2);
      assert.deepEqual(client.payloads("hardware_profile_sync"), []);

      hub.controls.releaseProfileSync("sent");
      const sent = await client.waitFor("hardware_profile_sync");
      const [profiles] = client.payloads("hardware_profiles");
      assert.deepEqual(sent.payload, {
        tessirod_id: ROBOT,
        sync_id: profiles.sync.sync_id,
        state: "sent",
      });
    });
  });

  test("resyncProfiles sends the profiles again under a new synchronisation id", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("hardware_profile_sync");
      hub.controls.resyncProfiles();
      const second = await client.waitFor("hardware_profiles", () => true, 2);
      const [first] = client.payloads("hardware_profiles");
      assert.notEqual(second.payload.sync.sync_id, first.sync.sync_id);
      assert.equal(second.payload.sync.state, "pending");
      await client.waitFor(
        "hardware_profile_sync",
        (s) => s.sync_id === second.payload.sync.sync_id && s.state === "ready",
      );
    });
  });
});

describe("robot status and telemetry", () => {
  test("telemetry names the robot and counts its packets from 1 per session", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = connect();
      await client.waitFor("tessirod_telemetry", () => true, 4);
      const packets = client.payloads("tessirod_telemetry");
      assert.deepEqual(
        packets.slice(0, 4).map((p) => [p.tessirod_id, p.seq]),
        [
          [ROBOT, 1],
          [ROBOT, 2],
          [ROBOT, 3],
          [ROBOT, 4],
        ],
      );
    });
  });

  test("setRobotStatus takes the robot offline, stopping telemetry, and back online", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("tessirod_telemetry");
      hub.controls.setRobotStatus(ROBOT, "maintenance");
      await client.waitFor("tessirod_status", (s) => s.status === "maintenance");
      await client.settle();
      const count = client.payloads("tessirod_telemetry").length;
      await client.waitFor("lease_state", () => true, client.payloads("lease_state").length + 2);
      assert.equal(
        client.payloads("tessirod_telemetry").length,
        count,
        "no telemetry while offline",
      );

      hub.controls.setRobotStatus(ROBOT, "online");
      await client.waitFor("tessirod_status", (s) => s.status === "online", 2);
      await client.next("tessirod_telemetry");
    });
  });

  test("setTelemetry switches the event name and the payload shape", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("tessirod_telemetry");
      hub.controls.setTelemetry({ shape: "metrics", event: "telemetry" });
      const packet = await client.waitFor("telemetry");
      assert.equal(packet.payload.robotId, ROBOT);
      assert.equal(typeof packet.payload.metrics.vbat, "number");
    });
  });
});

test("received holds every event the hub got, in order, with its payload and without acknowledgement functions", async () => {
  await withHub({}, async (hub, connect) => {
    const client = connect({ robotId: null });
    await client.waitForLifecycle("connect");
    client.socket.emit("video:discover");
    client.socket.emit("auth_wendrell", { tessirod_id: ROBOT });
    client.socket.emit("observer:watch");
    client.socket.emit("wendrell_command", {
      tessirod_id: ROBOT,
      event: "camera:stream",
      payload: "0",
    });
    await client.settle();
    assert.deepEqual(
      hub.received.map((r) => [r.event, r.args]),
      [
        ["video:discover", []],
        ["auth_wendrell", [{ tessirod_id: ROBOT }]],
        ["observer:watch", []],
        ["wendrell_command", [{ tessirod_id: ROBOT, event: "camera:stream", payload: "0" }]],
        ["time:sync", [{}]],
      ],
    );
    assert.ok(hub.received.every((r) => r.socket === client.socket.id && typeof r.at === "number"));
  });
});
