import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { demoProfiles, actionOf } from "./profiles.mjs";
import {
  advance,
  applyAction,
  createRobot,
  FULL_VOLTAGE_V,
  readings,
  signalDbm,
  stopDriving,
} from "./robot.mjs";

/** Applies the demo profile `id` as a command would, failing the test on an error. */
function command(robot, id, args = {}) {
  const action = actionOf(demoProfiles, id);
  assert.ok(action, `demo profile ${id} exists`);
  const outcome = applyAction(robot, action, args);
  assert.equal(outcome.error, undefined, `${id} applies`);
  return outcome.robot;
}

const close = (actual, expected, tolerance, what) =>
  assert.ok(
    Math.abs(actual - expected) <= tolerance,
    `${what}: ${actual} is not within ${tolerance} of ${expected}`,
  );

describe("driving", () => {
  const cases = [
    // dy: the direction of travel along the robot's (northward) heading.
    { id: "motion.forward", power: 100, dy: 1 },
    { id: "motion.reverse", power: 50, dy: -1 },
  ];
  for (const { id, power, dy } of cases) {
    test(`${id} at ${power} % moves the robot ${dy > 0 ? "ahead" : "back"} at that share of top speed`, () => {
      let robot = command(createRobot({ at: 0 }), id, { enabled: true, value: power });
      robot = advance(robot, 5000);
      // Top speed 0.8 m/s: after the short ramp the robot cruises at power x top speed.
      close(robot.speedMps, dy * 0.8 * (power / 100), 1e-9, "speed");
      assert.ok(
        Math.sign(robot.yM) === dy && Math.abs(robot.xM) < 1e-9,
        "moves straight along its heading",
      );
      assert.equal(robot.headingDeg, 0);
    });
  }

  test("a turn input turns the robot; right turns clockwise and left counter-clockwise", () => {
    const right = advance(
      command(createRobot({ at: 0 }), "motion.right", { enabled: true, value: 100 }),
      1000,
    );
    const left = advance(
      command(createRobot({ at: 0 }), "motion.left", { enabled: true, value: 50 }),
      1000,
    );
    close(right.headingDeg, 90, 1e-6, "right turn heading");
    close(left.headingDeg, 315, 1e-6, "left turn heading");
    assert.equal(right.xM, 0, "turning on the spot does not move the robot");
  });

  test("driving forward while turning draws an arc that ends east of the dock", () => {
    let robot = command(createRobot({ at: 0 }), "motion.forward", { enabled: true, value: 100 });
    robot = command(robot, "motion.right", { enabled: true, value: 100 });
    robot = advance(robot, 1000);
    assert.ok(robot.xM > 0 && robot.yM > 0, `ends north-east: ${robot.xM}, ${robot.yM}`);
  });

  test("switching the drive profile off brings the robot to a stop where it stays", () => {
    let robot = advance(
      command(createRobot({ at: 0 }), "motion.forward", { enabled: true, value: 100 }),
      3000,
    );
    robot = command(robot, "motion.forward", { enabled: false });
    robot = advance(robot, 5000);
    assert.equal(robot.speedMps, 0);
    const stoppedAt = robot.yM;
    robot = advance(robot, 60_000);
    assert.equal(robot.yM, stoppedAt, "a stopped robot does not creep");
    assert.equal(robot.drive.forward, 0);
  });

  test("the brake stops the robot faster than rolling out and holds it against drive input", () => {
    const moving = advance(
      command(createRobot({ at: 0 }), "motion.forward", { enabled: true, value: 100 }),
      3000,
    );
    const braked = advance(command(moving, "motion.brake", { enabled: true }), 3200);
    const rolled = advance(command(moving, "motion.forward", { enabled: false }), 3200);
    assert.equal(braked.speedMps, 0, "braked within 200 ms");
    assert.ok(rolled.speedMps > 0, "still rolling without the brake");
    const held = advance(command(braked, "motion.forward", { enabled: true, value: 100 }), 5000);
    assert.equal(held.speedMps, 0, "the brake holds");
    const released = advance(command(held, "motion.brake", { enabled: false }), 6000);
    assert.ok(released.speedMps > 0, "released, the held drive input moves it again");
  });

  test("stopDriving clears every drive input and leaves the brake as it was", () => {
    let robot = command(createRobot({ at: 0 }), "motion.forward", { enabled: true, value: 60 });
    robot = command(robot, "motion.left", { enabled: true, value: 40 });
    robot = command(robot, "motion.brake", { enabled: true });
    const stopped = stopDriving(robot);
    assert.deepEqual(stopped.drive, { forward: 0, reverse: 0, left: 0, right: 0 });
    assert.equal(stopped.brake, true);
  });

  const badPowers = [
    { value: -1, why: "below 0" },
    { value: 101, why: "above 100" },
    { value: Number.NaN, why: "not a number" },
    { value: "60", why: "a text" },
  ];
  for (const { value, why } of badPowers) {
    test(`a drive power ${why} is refused and changes nothing`, () => {
      const robot = createRobot({ at: 0 });
      const outcome = applyAction(robot, actionOf(demoProfiles, "motion.forward"), {
        enabled: true,
        value,
      });
      assert.equal(outcome.error, "power out of range");
      assert.equal(outcome.robot, robot);
    });
  }
});

describe("battery, current, temperature and signal", () => {
  test("the battery drains while driving and not while standing", () => {
    const idle = advance(createRobot({ at: 0 }), 600_000);
    assert.equal(idle.restVoltageV, FULL_VOLTAGE_V, "ten idle minutes cost nothing");
    const driving = advance(
      command(createRobot({ at: 0 }), "motion.forward", { enabled: true, value: 100 }),
      60_000,
    );
    close(driving.restVoltageV, FULL_VOLTAGE_V - 0.18, 1e-9, "a minute at full power");
    const half = advance(
      command(createRobot({ at: 0 }), "motion.forward", { enabled: true, value: 50 }),
      60_000,
    );
    close(half.restVoltageV, FULL_VOLTAGE_V - 0.09, 1e-9, "a minute at half power");
  });

  test("the battery never drains below flat, however long the robot drives", () => {
    const robot = advance(
      command(createRobot({ at: 0 }), "motion.forward", { enabled: true, value: 100 }),
      3_600_000,
    );
    assert.equal(robot.restVoltageV, 10.4);
  });

  test("driving draws current, and the voltage sags under the load", () => {
    const idle = readings(createRobot({ at: 0 }));
    const driving = readings(
      command(createRobot({ at: 0 }), "motion.forward", { enabled: true, value: 100 }),
    );
    assert.ok(
      driving.currentA > idle.currentA + 2,
      `${driving.currentA} A against ${idle.currentA} A`,
    );
    assert.ok(driving.voltageV < idle.voltageV, "the pack sags under load");
  });

  test("lights draw current in proportion to their level", () => {
    const dark = readings(createRobot({ at: 0 })).currentA;
    const half = readings(command(createRobot({ at: 0 }), "headlight_1.50")).currentA;
    const full = readings(command(createRobot({ at: 0 }), "headlight_1.100")).currentA;
    close(full - dark, 2 * (half - dark), 1e-9, "full against half");
  });

  test("the robot warms towards a load-dependent temperature and cools back", () => {
    let robot = command(createRobot({ at: 0 }), "motion.forward", { enabled: true, value: 100 });
    robot = advance(robot, 600_000);
    const warm = robot.temperatureC;
    assert.ok(warm > 30 && warm < 23.5 + 4.5 * 3.2 + 0.01, `warm: ${warm}`);
    robot = advance(command(robot, "motion.forward", { enabled: false }), 1_200_000);
    assert.ok(robot.temperatureC < warm - 5, `cooled: ${robot.temperatureC}`);
  });

  test("the signal weakens with distance from the dock and the link drops far away", () => {
    const near = { ...createRobot({ at: 0 }) };
    const mid = { ...near, xM: 6, yM: 8 };
    const far = { ...near, xM: 3000 };
    assert.ok(signalDbm(near) > signalDbm(mid), "weaker ten metres out");
    assert.equal(signalDbm(far), -95, "never below the floor");
    assert.equal(readings(near).networkConnected, true);
    assert.equal(readings(far).networkConnected, false);
    assert.ok(Number.isInteger(signalDbm(mid)), "whole dBm");
  });
});

describe("lights, servo and beacon", () => {
  test("a light takes the level of the profile switched on, and its off profile puts it out", () => {
    let robot = command(createRobot({ at: 0 }), "headlight_2.75");
    assert.equal(robot.lights.headlight_2, 75);
    robot = command(robot, "headlight_2.25");
    assert.equal(robot.lights.headlight_2, 25, "a new level replaces the old one");
    robot = command(robot, "headlight_2.off");
    assert.equal(robot.lights.headlight_2, 0);
  });

  test("disabling a level puts the light out only while that level is lit", () => {
    let robot = command(createRobot({ at: 0 }), "headlight_1.50");
    robot = command(robot, "headlight_1.75");
    robot = command(robot, "headlight_1.50", { enabled: false });
    assert.equal(robot.lights.headlight_1, 75, "an older level's off leaves the newer level lit");
    robot = command(robot, "headlight_1.75", { enabled: false });
    assert.equal(robot.lights.headlight_1, 0);
  });

  test("an LED strip takes its position and goes dark on its off profile", () => {
    let robot = command(createRobot({ at: 0 }), "auxlight_1.3");
    assert.equal(robot.lights.auxlight_1, 3);
    robot = command(robot, "auxlight_1.off");
    assert.equal(robot.lights.auxlight_1, 0);
  });

  test("the servo follows the angle profile's value and the position presets sent by id alone", () => {
    let robot = command(createRobot({ at: 0 }), "arm.angle", { enabled: true, value: 135 });
    assert.equal(robot.servoAngleDeg, 135);
    robot = command(robot, "arm.stow");
    assert.equal(robot.servoAngleDeg, 20);
    robot = command(robot, "arm.raise");
    assert.equal(robot.servoAngleDeg, 160);
    const outcome = applyAction(robot, actionOf(demoProfiles, "arm.angle"), {
      enabled: true,
      value: 181,
    });
    assert.equal(outcome.error, "angle out of range");
  });

  test("the beacon switches on and off with its two profiles", () => {
    let robot = command(createRobot({ at: 0 }), "beacon.on");
    assert.equal(robot.beacon, true);
    robot = command(robot, "beacon.off");
    assert.equal(robot.beacon, false);
  });
});

describe("time", () => {
  test("advancing to an earlier moment changes nothing", () => {
    const robot = advance(
      command(createRobot({ at: 0 }), "motion.forward", { enabled: true, value: 100 }),
      2000,
    );
    assert.equal(advance(robot, 1000), robot);
    assert.equal(advance(robot, 2000), robot);
  });

  test("advancing in many small steps ends where one large step does", () => {
    const start = command(
      command(createRobot({ at: 0 }), "motion.forward", { enabled: true, value: 70 }),
      "motion.left",
      {
        enabled: true,
        value: 30,
      },
    );
    let stepped = start;
    for (let t = 20; t <= 4000; t += 20) stepped = advance(stepped, t);
    const jumped = advance(start, 4000);
    close(stepped.xM, jumped.xM, 1e-9, "x");
    close(stepped.yM, jumped.yM, 1e-9, "y");
    close(stepped.headingDeg, jumped.headingDeg, 1e-9, "heading");
    close(stepped.restVoltageV, jumped.restVoltageV, 1e-9, "battery");
    close(stepped.temperatureC, jumped.temperatureC, 1e-9, "temperature");
  });
});
