// The simulated camera's picture: the stamp reads back exactly from every
// profile's picture and refuses a damaged one, and the scene follows the
// robot.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { applyAction, advance, createRobot } from "../robot.mjs";
import { PROFILES } from "./index.mjs";
import { createPicture } from "./picture.mjs";
import { readStamp, stampLayout, STAMP_CELLS } from "./stamp.mjs";

const ROBOT_AT_REST = createRobot({ at: 0 });

function paint({ width, height }, { robot = ROBOT_AT_REST, frameNumber = 0, timeMs = 0 } = {}) {
  const picture = createPicture({ width, height });
  const frame = Buffer.alloc(picture.bytes);
  picture.draw(frame, { robot, robotId: "TSD-9651", profileId: "720p30", frameNumber, timeMs });
  return frame;
}

const lumaOf = (frame, width) => (x, y) => frame[y * width + x];

describe("stamp", () => {
  const values = [
    { frame: 0, timeMs: 0 },
    { frame: 1, timeMs: 1_717_171_717_171 },
    { frame: 54_321, timeMs: Date.UTC(2031, 5, 30, 23, 59, 59, 999) },
    { frame: 2 ** 24 - 1, timeMs: 2 ** 48 - 1 },
  ];
  for (const profile of PROFILES) {
    for (const { frame, timeMs } of values) {
      test(`${profile.id}: frame ${frame} at ${timeMs} reads back exactly`, () => {
        const picture = paint(profile, { frameNumber: frame, timeMs });
        assert.deepEqual(readStamp(lumaOf(picture, profile.width), profile.width, profile.height), {
          frame,
          timeMs,
        });
      });
    }
  }

  // One flipped cell anywhere (sync, frame number, time, check) must not
  // yield a wrong reading: a misread time would poison the latency bench.
  const cells = [0, 7, 8, 31, 32, 79, 80, STAMP_CELLS - 1];
  for (const cell of cells) {
    test(`a picture whose cell ${cell} is flipped reads as no stamp`, () => {
      const { width, height } = PROFILES[1];
      const picture = paint({ width, height }, { frameNumber: 4242, timeMs: 1_800_000_000_000 });
      const layout = stampLayout(width, height);
      for (let y = layout.top; y < height; y += 1) {
        for (
          let x = layout.left + cell * layout.cell;
          x < layout.left + (cell + 1) * layout.cell;
          x += 1
        ) {
          picture[y * width + x] = 255 - picture[y * width + x];
        }
      }
      assert.equal(readStamp(lumaOf(picture, width), width, height), null);
    });
  }

  test("a picture without a stamp reads as none", () => {
    assert.equal(
      readStamp(() => 128, 1280, 720),
      null,
    );
    assert.equal(
      readStamp(() => 16, 1280, 720),
      null,
    );
  });
});

describe("scene", () => {
  const drive = (robot, direction, value) =>
    applyAction(robot, { type: "drive", direction }, { value }).robot;
  const changes = [
    ["turning", advance(drive(ROBOT_AT_REST, "right", 100), 1000)],
    ["driving ahead", advance(drive(ROBOT_AT_REST, "forward", 100), 1000)],
    [
      "tilting the camera",
      applyAction(ROBOT_AT_REST, { type: "servo-angle" }, { value: 140 }).robot,
    ],
    [
      "switching the headlights on",
      applyAction(ROBOT_AT_REST, { type: "light", light: "headlight_1", level: 100 }, {}).robot,
    ],
  ];
  for (const [what, robot] of changes) {
    test(`${what} changes the scene`, () => {
      const { width, height } = PROFILES[1];
      // Below the caption (which spells out the pose) and above the stamp.
      const scene = (frame) =>
        frame.subarray((width * height) / 4, width * stampLayout(width, height).top);
      const before = paint({ width, height });
      const after = paint({ width, height }, { robot });
      assert.notDeepEqual(scene(after), scene(before));
    });
  }

  test("the same robot gives the same picture", () => {
    const { width, height } = PROFILES[0];
    assert.deepEqual(paint({ width, height }), paint({ width, height }));
  });
});
