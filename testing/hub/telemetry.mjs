// The telemetry payloads of the simulated robot. Robot builds report the same
// readings in different shapes (nested objects, alternative names, numbers as
// text), and the hub can speak each of them so that tests exercise the page's
// reader over a real socket. Pure: a robot and a sequence number in, a payload
// out.

import { readings } from "./robot.mjs";

/** The shapes the hub can send; "nested" is the default. */
export const TELEMETRY_SHAPES = ["nested", "flat", "metrics"];

function round(value, places) {
  const factor = 10 ** places;
  return Math.round(value * factor) / factor;
}

/** What the robot reports beyond the instruments: its pose and its outputs. */
function state(robot) {
  return {
    pose: {
      x_m: round(robot.xM, 3),
      y_m: round(robot.yM, 3),
      heading_deg: round(robot.headingDeg, 1),
    },
    speed_mps: round(robot.speedMps, 3),
    drive: { ...robot.drive, brake: robot.brake },
    lights: { ...robot.lights },
    servo: { angle_deg: robot.servoAngleDeg },
  };
}

/**
 * The telemetry event payload of `robot` (advanced to the moment of sending)
 * with `seq`, in `shape`:
 * - "nested": the readings in a `telemetry` object, battery and network in
 *   their own objects, as numbers;
 * - "flat": every reading at the top level under its snake-case name, the
 *   numbers as text;
 * - "metrics": camel-case names inside `metrics`, the robot id as `robotId`.
 */
export function telemetryPayload(robot, { robotId, seq, shape = "nested" }) {
  const r = readings(robot);
  const voltage = round(r.voltageV, 3);
  const current = round(r.currentA, 3);
  const temperature = round(r.temperatureC, 2);
  const rssi = r.networkConnected ? r.rssiDbm : null;

  switch (shape) {
    case "nested":
      return {
        tessirod_id: robotId,
        seq,
        telemetry: {
          temperature_c: temperature,
          current_a: current,
          battery: { voltage_v: voltage, charging: false },
          wifi: { connected: r.networkConnected, rssi_dbm: rssi },
          calvorn: { advertising: robot.beacon },
          ...state(robot),
        },
      };
    case "flat":
      return {
        tessirod_id: robotId,
        seq,
        temp_c: String(temperature),
        current: String(current),
        battery_voltage: String(voltage),
        is_charging: "0",
        wifi_connected: r.networkConnected ? "true" : "false",
        wifi_rssi_dbm: rssi === null ? null : String(rssi),
        calvorn: { advertising: robot.beacon },
        ...state(robot),
      };
    case "metrics":
      return {
        robotId,
        seq,
        metrics: {
          bodyTemperature: temperature,
          currentAmps: current,
          vbat: voltage,
          batteryCharging: false,
          networkConnected: r.networkConnected,
          networkRssiDbm: rssi,
        },
        data: { calvorn: { advertising: robot.beacon }, ...state(robot) },
      };
    default:
      throw new RangeError(
        `telemetry shape must be one of ${TELEMETRY_SHAPES.join(", ")}: ${shape}`,
      );
  }
}
