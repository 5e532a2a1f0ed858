// Profile commands over a real socket: each is answered with
// `hardware_profile_result`, and the simulated robot follows it, visibly in
// its telemetry.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { until } from "../lib/until.mjs";
import { AT_REST, command, ROBOT, withHub } from "./harness.mjs";

describe("profile_command", () => {
  test("a drive profile moves the robot, its telemetry shows it, and switching it off stops it", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state");
      assert.deepEqual(
        await command(client, { profile_id: "motion.forward", enabled: true, value: 80 }),
        {
          profile_id: "motion.forward",
          success: true,
        },
      );

      const moving = await client.next("tessirod_telemetry", (t) => t.telemetry.pose.y_m > 0.05);
      assert.equal(moving.payload.telemetry.drive.forward, 80);
      assert.ok(moving.payload.telemetry.speed_mps > 0);
      assert.ok(moving.payload.telemetry.current_a > 2, "driving draws current");

      assert.equal(
        (await command(client, { profile_id: "motion.forward", enabled: false })).success,
        true,
      );
      await until(() => hub.controls.robot(ROBOT).speedMps === 0, {
        what: "the robot to roll to a stop",
      });
      const stoppedAt = hub.controls.robot(ROBOT).yM;
      await client.next(
        "tessirod_telemetry",
        (t) => t.telemetry.speed_mps === 0 && t.telemetry.drive.forward === 0,
      );
      assert.equal(hub.controls.robot(ROBOT).yM, stoppedAt, "it stays where it stopped");
    });
  });

  test("lights, servo and beacon follow their profiles and show in the telemetry", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state");
      for (const payload of [
        { profile_id: "headlight_1.50", enabled: true },
        { profile_id: "auxlight_2.3", enabled: true },
        { profile_id: "arm.angle", enabled: true, value: 120 },
        { profile_id: "beacon.on", enabled: true },
      ]) {
        assert.equal((await command(client, payload)).success, true, payload.profile_id);
      }
      // Telemetry sent before the last command cannot show it: only a
      // packet after every answer counts.
      const packet = await client.next(
        "tessirod_telemetry",
        (t) => t.telemetry.servo.angle_deg === 120,
      );
      assert.equal(packet.payload.telemetry.lights.headlight_1, 50);
      assert.equal(packet.payload.telemetry.lights.auxlight_2, 3);
      assert.equal(packet.payload.telemetry.calvorn.advertising, true);

      assert.equal(
        (await command(client, { profile_id: "arm.stow" })).success,
        true,
        "a preset sent by id alone",
      );
      await client.next("tessirod_telemetry", (t) => t.telemetry.servo.angle_deg === 20);
    });
  });

  const refused = [
    {
      name: "an unknown profile",
      payload: { profile_id: "motion.jump", enabled: true },
      error: "unknown profile",
    },
    {
      name: "no profile id",
      payload: { enabled: true },
      result: { profile_id: "", success: false, error: "invalid command" },
    },
    {
      name: "an empty profile id",
      payload: { profile_id: "", enabled: true },
      result: { profile_id: "", success: false, error: "invalid command" },
    },
    {
      name: "a payload that is no object",
      payload: "motion.forward",
      result: { profile_id: "", success: false, error: "invalid command" },
    },
    {
      name: "an enabled flag that is no bool",
      payload: { profile_id: "motion.forward", enabled: "yes" },
      error: "invalid command",
    },
    {
      name: "a value that is no number",
      payload: { profile_id: "motion.forward", enabled: true, value: "80" },
      error: "invalid command",
    },
    {
      name: "a power above 100",
      payload: { profile_id: "motion.forward", enabled: true, value: 150 },
      error: "power out of range",
    },
  ];
  for (const { name, payload, error, result } of refused) {
    test(`${name} is refused and the robot does not move`, async () => {
      await withHub({}, async (hub, connect) => {
        const client = connect();
        await client.waitFor("lease_state");
        const answer = await command(client, payload);
        assert.deepEqual(
          answer,
          result ?? { profile_id: payload.profile_id, success: false, error },
        );
        assert.deepEqual(hub.controls.robot(ROBOT).drive, AT_REST);
      });
    });
  }

  test("a command before auth_wendrell is refused", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = connect({ robotId: null });
      await client.waitForLifecycle("connect");
      assert.deepEqual(
        await command(client, { profile_id: "motion.forward", enabled: true, value: 50 }),
        {
          profile_id: "motion.forward",
          success: false,
          error: "not authenticated",
        },
      );
    });
  });

  test("denyCommands refuses every command with its error, or with none, until allowCommands", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state");
      hub.controls.denyCommands("motor fault");
      assert.deepEqual(
        await command(client, { profile_id: "motion.forward", enabled: true, value: 60 }),
        {
          profile_id: "motion.forward",
          success: false,
          error: "motor fault",
        },
      );
      hub.controls.denyCommands(null);
      const bare = await command(client, { profile_id: "headlight_2.100", enabled: true });
      assert.deepEqual(bare, { profile_id: "headlight_2.100", success: false });
      assert.equal(Object.hasOwn(bare, "error"), false, "no error key at all");
      const robot = hub.controls.robot(ROBOT);
      assert.equal(robot.drive.forward, 0);
      assert.equal(robot.lights.headlight_2, 0);

      hub.controls.allowCommands();
      assert.equal(
        (await command(client, { profile_id: "headlight_2.100", enabled: true })).success,
        true,
      );
      assert.equal(hub.controls.robot(ROBOT).lights.headlight_2, 100);
    });
  });

  test("reset brings back a well-behaved hub", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state");
      hub.controls.denyCommands();
      hub.controls.dropAcks();
      hub.controls.stopRenewals();
      hub.controls.setClockOffset(-60_000);
      hub.controls.reset();
      assert.deepEqual(hub.received, []);

      const before = Date.now();
      const answer = await client.socket.timeout(1000).emitWithAck("time:sync", {});
      assert.ok(Date.parse(answer.serverReceivedAt) >= before, "the real clock again");
      assert.equal(
        (await command(client, { profile_id: "headlight_1.25", enabled: true })).success,
        true,
      );
      await client.waitFor("lease_state", (g) => Date.parse(g.serverTime) >= before);
    });
  });

  test("a dropped link stops the robot it was driving", async () => {
    await withHub({}, async (hub, connect) => {
      const client = connect();
      await client.waitFor("lease_state");
      await command(client, { profile_id: "motion.left", enabled: true, value: 40 });
      client.socket.close();
      await until(() => hub.controls.connections === 0, { what: "the hub to see the link end" });
      assert.equal(hub.controls.robot(ROBOT).drive.left, 0);
    });
  });
});
