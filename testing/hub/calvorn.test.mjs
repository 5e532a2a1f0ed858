// The robots' nearby devices over a real socket: a scan brings the roster,
// each device answers its menu, runs its items, sells its paid item and
// hails its crew; the controls push menus, requests and errors on cue, and a
// silent device answers nothing.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { withHub } from "./harness.mjs";

const GATE = "CLV-71A3";
const VENDING = "CLV-2F90";

/** Sends `event` and resolves to the next `answer` event's payload. */
async function ask(client, event, payload, answer) {
  const count = client.payloads(answer).length + 1;
  client.socket.emit(event, payload);
  return (await client.waitFor(answer, () => true, count)).payload;
}

async function granted(connect) {
  const client = connect();
  await client.waitFor("lease_state");
  return client;
}

describe("the robot's nearby devices", () => {
  test("a scan reports the devices with their names and signals", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = await granted(connect);
      const roster = await ask(
        client,
        "control_command",
        { type: "system", action: "ble_scan" },
        "ble_roster",
      );
      assert.ok(roster.length >= 4);
      assert.ok(roster.every((d) => typeof d.id === "string" && typeof d.rssi === "number"));
      assert.ok(
        roster.some((d) => d.name === undefined),
        "one device has no name",
      );
    });
  });

  test("a device's menu, an action, a toggle and a rejected entry", async () => {
    await withHub({}, async (hub, connect) => {
      const client = await granted(connect);
      const { menu } = await ask(client, "calvorn:menu.get", { target_id: GATE }, "calvorn:menu");
      assert.equal(menu.device.id, GATE);
      assert.equal(menu.protocolVersion, 1);

      const flood = await ask(
        client,
        "calvorn:exec",
        { target_id: GATE, item_id: "gate.flood", value: true },
        "calvorn:result",
      );
      assert.deepEqual(flood, {
        target_id: GATE,
        item_id: "gate.flood",
        success: true,
        lines: ["FLOODLIGHT // ON"],
      });
      assert.equal(hub.controls.calvorn.device(GATE).flood, true);

      const code = await ask(
        client,
        "calvorn:exec",
        { target_id: GATE, item_id: "gate.code", value: 12 },
        "calvorn:result",
      );
      assert.equal(code.success, false);
    });
  });

  test("the paid item: an intent, its claim and the menu pushed after it", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = await granted(connect);
      const ready = await ask(
        client,
        "calvorn:payment.init",
        { target_id: VENDING, item_id: "vend.coffee" },
        "calvorn:payment.ready",
      );
      const intent = ready.payment_intent;
      assert.equal(intent.amountCents, 250);
      assert.match(intent.qrPayload, /^calvorn-pay:/);
      const claimed = await ask(
        client,
        "calvorn:payment.claim",
        { payment_intent_id: intent.id, target_id: VENDING },
        "calvorn:payment.claimed",
      );
      assert.deepEqual(claimed, {
        payment_intent_id: intent.id,
        success: true,
        state: "claimed",
      });
      const updated = await client.waitFor("calvorn:menu.updated");
      assert.equal(updated.payload.menu.items[0].label, "COFFEE // PAID");
    });
  });

  test("a hail is sent and then accepted; an incoming request is acknowledged", async () => {
    await withHub({}, async (hub, connect) => {
      const client = await granted(connect);
      const sent = await ask(
        client,
        "calvorn:request",
        { target_device_id: "CLV-C4D1", kind: "chat" },
        "calvorn:request.sent",
      );
      const resolved = await client.waitFor("calvorn:request.resolved");
      assert.deepEqual(resolved.payload, {
        request_id: sent.request_id,
        accepted: true,
      });

      const id = hub.controls.calvorn.incomingRequest();
      const incoming = await client.waitFor("calvorn:request.incoming");
      assert.deepEqual(incoming.payload, {
        request_id: id,
        sender_device_id: "CLV-C4D1",
        kind: "chat",
      });
      const ack = await ask(
        client,
        "calvorn:request.respond",
        { request_id: id, accepted: false },
        "calvorn:request.ack",
      );
      assert.deepEqual(ack, { request_id: id, status: "declined" });
    });
  });

  test("errors on cue, and a silent device that answers nothing", async () => {
    await withHub({}, async (hub, connect) => {
      const client = await granted(connect);
      hub.controls.calvorn.failNext("DEVICE_BUSY");
      const error = await ask(client, "calvorn:menu.get", { target_id: GATE }, "calvorn:error");
      assert.deepEqual(error, { target_id: GATE, code: "DEVICE_BUSY" });

      const before = client.events.length;
      client.socket.emit("calvorn:menu.get", { target_id: "CLV-0B77" });
      // A request to a device that answers goes after it; its answer comes
      // first, so the silent one has had its chance.
      await ask(client, "calvorn:menu.get", { target_id: GATE }, "calvorn:menu");
      const answers = client.events.slice(before).filter((e) => e.event.startsWith("calvorn:"));
      assert.deepEqual(
        answers.map((e) => [e.event, e.payload.target_id]),
        [["calvorn:menu", GATE]],
      );
    });
  });
});
