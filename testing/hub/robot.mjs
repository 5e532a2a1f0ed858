// The simulated robot behind the stand-in hub. Pure functions over plain
// records: the hub asks for the robot "as of" a moment, applies the actions of
// the profile commands it receives, and reads the values it reports as
// telemetry. Nothing here keeps time or state of its own, so tests can drive a
// robot through minutes of motion without waiting.
//
// Conventions: positions in metres from the dock, heading in compass degrees
// (0 is north, clockwise positive), speed in metres per second, powers in
// percent, times in milliseconds.

/** Top speed at 100 % drive power. */
const MAX_SPEED_MPS = 0.8;
/** Turn rate at 100 % manoeuvre power. */
const MAX_TURN_DPS = 90;
/** Gentle enough that a short tap moves the robot a little, not a lot. */
const ACCELERATION_MPS2 = 1.2;
/** A brake stops the robot from top speed in a fifth of a second. */
const BRAKE_DECELERATION_MPS2 = 4;
/** Integration step: short enough that turning while driving draws a smooth arc. */
const STEP_MS = 20;

/** The pack rests at this voltage when full, and is flat below the floor. */
export const FULL_VOLTAGE_V = 12.45;
const FLAT_VOLTAGE_V = 10.4;
/** Volts per second lost at full drive load: a full pack lasts about ten minutes of driving. */
const DRAIN_V_PER_S = 0.003;
/** Internal resistance of the pack: the voltage sags under load. */
const PACK_RESISTANCE_OHM = 0.04;

const IDLE_CURRENT_A = 0.3;
const DRIVE_CURRENT_A = 2.8;
const HEADLIGHT_CURRENT_A = 0.35;
const STRIP_CURRENT_A = 0.15;
const SERVO_HOLD_CURRENT_A = 0.1;

const AMBIENT_C = 23.5;
/** Degrees above ambient per ampere drawn, once warmed through. */
const HEATING_C_PER_A = 4.5;
/** Thermal time constant of the body. */
const THERMAL_TAU_MS = 90_000;

/** Signal at the dock, and the distance over which it halves twice. */
const DOCK_RSSI_DBM = -42;
const RSSI_FALLOFF_M = 1.5;
const RSSI_FLOOR_DBM = -95;
/** Below this the robot's network link counts as down. */
const RSSI_LINK_DOWN_DBM = -90;

export const LIGHTS = ["headlight_1", "headlight_2", "auxlight_1", "auxlight_2"];
export const DIRECTIONS = ["forward", "reverse", "left", "right"];

/** A robot parked at the dock at time `at`, pointing north, lights off. */
export function createRobot({ at = 0, voltageV = FULL_VOLTAGE_V, temperatureC = AMBIENT_C } = {}) {
  return {
    at,
    xM: 0,
    yM: 0,
    headingDeg: 0,
    speedMps: 0,
    turnDps: 0,
    drive: { forward: 0, reverse: 0, left: 0, right: 0 },
    brake: false,
    restVoltageV: voltageV,
    temperatureC,
    lights: { headlight_1: 0, headlight_2: 0, auxlight_1: 0, auxlight_2: 0 },
    servoAngleDeg: 90,
    beacon: false,
  };
}

/** Drive load 0..1 that the motors draw at the current inputs. */
function driveLoad(robot) {
  if (robot.brake) return 0;
  const linear = Math.abs(robot.drive.forward - robot.drive.reverse) / 100;
  const turn = Math.abs(robot.drive.right - robot.drive.left) / 100;
  return Math.min(1, linear + turn * 0.5);
}

/** Current drawn from the pack at the robot's present inputs. */
export function currentDraw(robot) {
  let current = IDLE_CURRENT_A + DRIVE_CURRENT_A * driveLoad(robot) + SERVO_HOLD_CURRENT_A;
  current += HEADLIGHT_CURRENT_A * ((robot.lights.headlight_1 + robot.lights.headlight_2) / 100);
  if (robot.lights.auxlight_1 > 0) current += STRIP_CURRENT_A;
  if (robot.lights.auxlight_2 > 0) current += STRIP_CURRENT_A;
  return current;
}

/** Rounding slack, so that a ramp that ends on its target lands on it exactly. */
const EPSILON = 1e-9;

function approach(value, target, maxStep) {
  if (Math.abs(target - value) <= maxStep + EPSILON) return target;
  return value < target ? value + maxStep : value - maxStep;
}

function normaliseHeading(deg) {
  const h = deg % 360;
  return h < 0 ? h + 360 : h;
}

/**
 * The robot as it is at time `to`: it has moved, drained and warmed for the
 * time since its own `at`. A time before `at` returns the robot unchanged.
 */
export function advance(robot, to) {
  if (!(to > robot.at)) return robot;
  let { xM, yM, headingDeg, speedMps, restVoltageV, temperatureC } = robot;
  const targetSpeed = robot.brake
    ? 0
    : (MAX_SPEED_MPS * (robot.drive.forward - robot.drive.reverse)) / 100;
  const turnDps = robot.brake ? 0 : (MAX_TURN_DPS * (robot.drive.right - robot.drive.left)) / 100;
  const accel = robot.brake ? BRAKE_DECELERATION_MPS2 : ACCELERATION_MPS2;
  const load = driveLoad(robot);
  const current = currentDraw(robot);

  // A robot at rest with no input stays where it is; skipping the steps keeps
  // a long idle stretch (no client connected for an hour) cheap.
  const resting = speedMps === 0 && targetSpeed === 0 && turnDps === 0;
  for (let t = robot.at; !resting && t < to; t += STEP_MS) {
    const dt = Math.min(STEP_MS, to - t) / 1000;
    speedMps = approach(speedMps, targetSpeed, accel * dt);
    headingDeg = normaliseHeading(headingDeg + turnDps * dt);
    const rad = (headingDeg * Math.PI) / 180;
    xM += speedMps * Math.sin(rad) * dt;
    yM += speedMps * Math.cos(rad) * dt;
  }

  const seconds = (to - robot.at) / 1000;
  restVoltageV = Math.max(FLAT_VOLTAGE_V, restVoltageV - DRAIN_V_PER_S * load * seconds);
  const warmTarget = AMBIENT_C + HEATING_C_PER_A * current;
  temperatureC += (warmTarget - temperatureC) * (1 - Math.exp(-(to - robot.at) / THERMAL_TAU_MS));

  return {
    ...robot,
    at: to,
    xM,
    yM,
    headingDeg,
    speedMps,
    turnDps,
    restVoltageV,
    temperatureC,
  };
}

function withDrive(robot, direction, power) {
  return { ...robot, drive: { ...robot.drive, [direction]: power } };
}

/** The robot with every drive input off: it rolls to a stop. The brake stays as it is. */
export function stopDriving(robot) {
  return { ...robot, drive: { forward: 0, reverse: 0, left: 0, right: 0 } };
}

function isPercent(value) {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 && value <= 100;
}

/**
 * Applies one profile's `action` with the command's `enabled` and `value`.
 * An absent `enabled` counts as on, as for a position preset that is sent by
 * id alone. Returns `{ robot }` or `{ robot, error }` with the robot unchanged.
 *
 * Actions: `{ type: "drive", direction }` (value = power in percent, 100 when
 * absent), `{ type: "brake" }`, `{ type: "light", light, level }` (level 0 is
 * the light's off switch), `{ type: "strip", light, position }` (position 0
 * is off), `{ type: "servo-angle" }` (value = degrees), `{ type:
 * "servo-position", angle }`, `{ type: "beacon", on }`.
 */
export function applyAction(robot, action, { enabled, value } = {}) {
  const on = enabled !== false;
  switch (action.type) {
    case "drive": {
      if (!on) return { robot: withDrive(robot, action.direction, 0) };
      const power = value ?? 100;
      if (!isPercent(power)) return { robot, error: "power out of range" };
      return { robot: withDrive(robot, action.direction, power) };
    }
    case "brake":
      return { robot: { ...robot, brake: on } };
    case "light":
    case "strip": {
      const setting = action.type === "light" ? action.level : action.position;
      const lights = { ...robot.lights };
      if (on) lights[action.light] = setting;
      // Switching a setting off only darkens the light when that setting is
      // the one that is lit; an older level's off must not put out a newer one.
      else if (lights[action.light] === setting) lights[action.light] = 0;
      return { robot: { ...robot, lights } };
    }
    case "servo-angle": {
      if (!on) return { robot };
      if (typeof value !== "number" || !Number.isFinite(value) || value < 0 || value > 180) {
        return { robot, error: "angle out of range" };
      }
      return { robot: { ...robot, servoAngleDeg: value } };
    }
    case "servo-position":
      return on ? { robot: { ...robot, servoAngleDeg: action.angle } } : { robot };
    case "beacon":
      return on ? { robot: { ...robot, beacon: action.on } } : { robot };
    default:
      return { robot, error: "unsupported profile" };
  }
}

/** Distance from the dock in metres. */
export function distanceFromDock(robot) {
  return Math.hypot(robot.xM, robot.yM);
}

/**
 * Received signal strength in whole dBm: weaker with distance from the dock,
 * with a slow wobble so that the gauge looks alive while the robot stands.
 */
export function signalDbm(robot) {
  const distance = distanceFromDock(robot);
  const wobble = 1.5 * Math.sin(robot.at / 2300);
  const rssi = DOCK_RSSI_DBM - 20 * Math.log10(1 + distance / RSSI_FALLOFF_M) + wobble;
  return Math.round(Math.max(RSSI_FLOOR_DBM, rssi));
}

/** The values a robot reports: what its sensors would read at its `at`. */
export function readings(robot) {
  const currentA = currentDraw(robot);
  const rssiDbm = signalDbm(robot);
  return {
    voltageV: Math.max(0, robot.restVoltageV - currentA * PACK_RESISTANCE_OHM),
    currentA,
    temperatureC: robot.temperatureC,
    rssiDbm,
    networkConnected: rssiDbm > RSSI_LINK_DOWN_DBM,
  };
}
