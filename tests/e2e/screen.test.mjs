// Reading the X display: the robot's stamp read off a picture the screen
// shows scaled and at any place, and the grabber's stills and frames.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { drawStamp } from "../../testing/hub/media/stamp.mjs";
import {
  grabRegion,
  stampOnScreen,
  stampRegion,
  watchRegion,
} from "./lib/screen.mjs";
import { startDisplay } from "./lib/window.mjs";

const STAMP = { frame: 0x5a3c1f, timeMs: 1797270963022 };

/** A 1280x720 picture whose luma plane carries `STAMP`, the rest mid-grey. */
function stampedPicture() {
  const width = 1280;
  const height = 720;
  const luma = new Uint8Array(width * height).fill(120);
  drawStamp(luma, width, height, STAMP);
  return { width, height, luma };
}

/**
 * What the screen holds in `region` when `source` is shown as `picture`
 * places it: each screen pixel takes the picture pixel under its centre,
 * as grey; black around the picture.
 */
function screenOf(source, picture, region) {
  const scale = picture.width / source.width;
  const data = Buffer.alloc(region.width * region.height * 4);
  for (let sy = 0; sy < region.height; sy += 1) {
    const y = Math.floor((region.y + sy + 0.5 - picture.y) / scale);
    for (let sx = 0; sx < region.width; sx += 1) {
      const x = Math.floor((region.x + sx + 0.5 - picture.x) / scale);
      if (x < 0 || y < 0 || x >= source.width || y >= source.height) continue;
      const value = source.luma[y * source.width + x];
      data.fill(
        value,
        (sy * region.width + sx) * 4,
        (sy * region.width + sx) * 4 + 3,
      );
    }
  }
  return { ...region, data };
}

describe("the robot's stamp on the screen", () => {
  const source = stampedPicture();
  const placed = (x, y, width, screen = [1280, 800]) => ({
    x,
    y,
    width,
    height: (width * 9) / 16,
    videoWidth: source.width,
    videoHeight: source.height,
    screen,
  });

  // The control screen shows the 1280x720 picture at a little over half
  // its size, at a fractional place; a larger window shows it larger.
  for (const [what, picture] of [
    ["at its own size", placed(0, 40, 1280)],
    [
      "at about half size, at a fractional place",
      placed(154.06, 111.16, 667.89),
    ],
    ["at three quarters, at a fractional place", placed(33.5, 12.25, 960)],
    ["enlarged", placed(0, 0, 1280 * 1.25, [1920, 1080])],
  ]) {
    it(`is read from the stamp row alone, the picture shown ${what}`, () => {
      const region = stampRegion(picture);
      assert.ok(
        region.height < picture.height / 20,
        `${region.height} rows grabbed`,
      );
      assert.deepEqual(
        stampOnScreen(picture, screenOf(source, picture, region)),
        STAMP,
      );
    });
  }

  it("is not read where the picture is taken for one shown elsewhere", () => {
    const shown = placed(154.06, 111.16, 667.89);
    const assumed = { ...shown, x: shown.x + (shown.width / 88) * 2 };
    const region = stampRegion(assumed);
    assert.equal(stampOnScreen(assumed, screenOf(source, shown, region)), null);
  });

  it("cuts the grabbed region to the screen", () => {
    const picture = placed(-20.5, 0, 1400);
    const region = stampRegion(picture);
    assert.equal(region.x, 0);
    assert.equal(region.width, 1280);
    assert.ok(region.y + region.height <= 800);
  });
});

describe("grabbing the display", () => {
  let display;
  before(async () => {
    display = await startDisplay();
  });
  after(async () => {
    await display?.stop();
  });

  it("takes a still of a region, four bytes a pixel", async () => {
    const still = await grabRegion(display.display, {
      x: 10,
      y: 20,
      width: 31,
      height: 7,
    });
    assert.equal(still.data.length, 31 * 7 * 4);
  });

  it("says why when the region lies off the screen", async () => {
    await assert.rejects(
      grabRegion(display.display, { x: 1200, y: 0, width: 200, height: 10 }),
      /no still of .* on :\d+/,
    );
  });

  it("streams frames at its rate with the wall-clock time of each grab, until stopped", async () => {
    const frames = [];
    const startedAt = Date.now();
    const watch = watchRegion(
      display.display,
      { x: 0, y: 790, width: 640, height: 10 },
      {
        framerate: 60,
        onFrame: ({ data, at, index }) =>
          frames.push({ size: data.length, at, index }),
      },
    );
    await watch.ready;
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const figures = await watch.stop();
    const endedAt = Date.now();
    assert.throws(() => process.kill(watch.pid, 0), { code: "ESRCH" });
    assert.equal(figures.frames, frames.length);
    assert.ok(
      figures.fps > 50 && figures.fps < 70,
      `grabbed at ${figures.fps} fps`,
    );
    assert.deepEqual(
      frames.map((f) => f.index),
      frames.map((_, i) => i),
    );
    for (const frame of frames) {
      assert.equal(frame.size, 640 * 10 * 4);
      // Each time is that of the grab: after the grabber started, before it ended.
      assert.ok(
        frame.at >= startedAt && frame.at <= endedAt,
        `${frame.at} outside ${startedAt}..${endedAt}`,
      );
    }
    for (let i = 1; i < frames.length; i += 1)
      assert.ok(frames[i].at > frames[i - 1].at);
  });
});
