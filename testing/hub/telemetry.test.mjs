import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { actionOf, demoProfiles } from "./profiles.mjs";
import { advance, applyAction, createRobot, readings } from "./robot.mjs";
import { telemetryPayload } from "./telemetry.mjs";

function at(object, path) {
  return path.reduce(
    (value, key) => (value && Object.hasOwn(value, key) ? value[key] : undefined),
    object,
  );
}

/** A robot that has driven a while with a light on and the beacon out, a little away from the dock. */
function busyRobot() {
  let robot = createRobot({ at: 0 });
  for (const [id, args] of [
    ["motion.forward", { enabled: true, value: 80 }],
    ["motion.right", { enabled: true, value: 20 }],
    ["headlight_1.75", {}],
    ["beacon.on", {}],
    ["arm.angle", { enabled: true, value: 45 }],
  ]) {
    robot = applyAction(robot, actionOf(demoProfiles, id), args).robot;
  }
  return advance(robot, 8000);
}

// Where each shape puts each reading: names and nestings that the page reads.
const shapes = [
  {
    shape: "nested",
    id: ["tessirod_id"],
    temperature: ["telemetry", "temperature_c"],
    current: ["telemetry", "current_a"],
    voltage: ["telemetry", "battery", "voltage_v"],
    charging: ["telemetry", "battery", "charging"],
    connected: ["telemetry", "wifi", "connected"],
    rssi: ["telemetry", "wifi", "rssi_dbm"],
    beacon: ["telemetry", "calvorn", "advertising"],
    state: ["telemetry"],
  },
  {
    shape: "flat",
    id: ["tessirod_id"],
    temperature: ["temp_c"],
    current: ["current"],
    voltage: ["battery_voltage"],
    charging: ["is_charging"],
    connected: ["wifi_connected"],
    rssi: ["wifi_rssi_dbm"],
    beacon: ["calvorn", "advertising"],
    state: [],
  },
  {
    shape: "metrics",
    id: ["robotId"],
    temperature: ["metrics", "bodyTemperature"],
    current: ["metrics", "currentAmps"],
    voltage: ["metrics", "vbat"],
    charging: ["metrics", "batteryCharging"],
    connected: ["metrics", "networkConnected"],
    rssi: ["metrics", "networkRssiDbm"],
    beacon: ["data", "calvorn", "advertising"],
    state: ["data"],
  },
];

const number = (value) => (typeof value === "string" ? Number(value) : value);
const flag = (value) =>
  value === "true" || value === "1" ? true : value === "false" || value === "0" ? false : value;

describe("telemetryPayload", () => {
  const robot = busyRobot();
  const truth = readings(robot);

  for (const paths of shapes) {
    test(`the ${paths.shape} shape reports the robot's readings where the page looks for them`, () => {
      const payload = telemetryPayload(robot, { robotId: "TSD-9651", seq: 12, shape: paths.shape });
      assert.equal(at(payload, paths.id), "TSD-9651");
      assert.equal(payload.seq, 12, "seq is at the top level");
      assert.ok(Math.abs(number(at(payload, paths.temperature)) - truth.temperatureC) < 0.01);
      assert.ok(Math.abs(number(at(payload, paths.current)) - truth.currentA) < 0.001);
      assert.ok(Math.abs(number(at(payload, paths.voltage)) - truth.voltageV) < 0.001);
      assert.equal(flag(at(payload, paths.charging)), false);
      assert.equal(flag(at(payload, paths.connected)), true);
      assert.equal(number(at(payload, paths.rssi)), truth.rssiDbm);
      assert.equal(at(payload, paths.beacon), true);

      const state = at(payload, paths.state);
      assert.deepEqual(state.drive, { forward: 80, reverse: 0, left: 0, right: 20, brake: false });
      assert.equal(state.lights.headlight_1, 75);
      assert.equal(state.servo.angle_deg, 45);
      assert.ok(state.pose.y_m > 1 && state.pose.x_m > 0, "the pose has moved");
      assert.ok(state.speed_mps > 0);
    });
  }

  test("a robot out of network reach reports its RSSI as null", () => {
    const far = { ...createRobot({ at: 0 }), xM: 3000 };
    for (const { shape, rssi, connected } of shapes) {
      const payload = telemetryPayload(far, { robotId: "TSD-9651", seq: 1, shape });
      assert.equal(at(payload, rssi), null, shape);
      assert.equal(flag(at(payload, connected)), false, shape);
    }
  });

  test("an unknown shape is a fault of the test set-up", () => {
    assert.throws(
      () => telemetryPayload(createRobot(), { robotId: "TSD-9651", seq: 1, shape: "xml" }),
      RangeError,
    );
  });
});
