// Reading the X display: the robot's stamp read off a picture the screen
// shows scaled and at any place, and the grabber's stills and frames.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { drawStamp } from "../../testing/hub/media/stamp.mjs";
import { launchHeadedChromium } from "../bench/lib/headedChromium.mjs";
import { CHROMIUM_ARGS } from "./lib/browser.mjs";
import {
  grabRegion,
  placePicture,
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

describe("a picture placed on the screen", () => {
  const seen = (box) => ({
    box,
    video: [1280, 720],
    muted: true,
    screen: [2560, 1000],
  });

  // The picture fills its box's width or height, centred in the other.
  for (const [what, box, origin, expected] of [
    ["a box of its shape", [10, 20, 640, 360], [0, 0], [10, 20, 640, 360]],
    ["a taller box", [0, 0, 640, 460], [1280, 87], [1280, 137, 640, 360]],
    ["a wider box", [4, 6, 1000, 360], [100, 0], [284, 6, 640, 360]],
    [
      "a box at a fractional place",
      [154.5, 100.25, 667.89, 400],
      [0, 0],
      [154.5, 100.25 + (400 - 375.688125) / 2, 667.89, 375.688125],
    ],
  ]) {
    it(`is fitted into ${what}, from the page's origin on the screen`, () => {
      const picture = placePicture(origin, seen(box));
      const [x, y, width, height] = expected;
      for (const [key, value] of Object.entries({ x, y, width, height }))
        assert.ok(
          Math.abs(picture[key] - value) < 1e-6,
          `${key} ${picture[key]}, not ${value}`,
        );
      assert.equal(picture.videoWidth, 1280);
      assert.deepEqual(picture.screen, [2560, 1000]);
    });
  }
});

describe("a headed Chromium on the display", () => {
  let display;
  let chromium;
  const place = { x: 300, y: 40, width: 640, height: 400 };
  before(async () => {
    display = await startDisplay({ width: 1280, height: 600 });
    chromium = await launchHeadedChromium({
      display: display.display,
      args: CHROMIUM_ARGS,
      ...place,
    });
  });
  after(async () => {
    await chromium?.close();
    await display?.stop();
  });

  it("has a page of the size asked for, its corners where it says", async () => {
    // Blue, with a red square at the top left and a green one at the bottom right.
    await chromium.page.setContent(
      `<style>html, body { margin: 0; height: 100%; background: rgb(0, 0, 255); }
         div { position: fixed; width: 4px; height: 4px; }</style>
       <div style="left: 0; top: 0; background: rgb(255, 0, 0)"></div>
       <div style="right: 0; bottom: 0; background: rgb(0, 255, 0)"></div>`,
    );
    assert.deepEqual(
      await chromium.page.evaluate(() => [innerWidth, innerHeight]),
      [place.width, place.height],
    );
    const { window, origin } = chromium;
    assert.equal(window.x, place.x);
    assert.equal(window.y, place.y);
    // Paints reach the display a little after the page has them.
    const colourAt = async ([x, y]) => {
      const still = await grabRegion(display.display, {
        x,
        y,
        width: 1,
        height: 1,
      });
      return [still.data[2], still.data[1], still.data[0]];
    };
    const [left, top] = origin;
    const expected = [
      [
        [left, top],
        [255, 0, 0],
      ],
      [
        [left + 4, top + 4],
        [0, 0, 255],
      ],
      [
        [left + place.width - 1, top + place.height - 1],
        [0, 255, 0],
      ],
      [
        [left + place.width - 5, top + place.height - 5],
        [0, 0, 255],
      ],
    ];
    const deadline = Date.now() + 5000;
    for (;;) {
      const seen = await Promise.all(expected.map(([at]) => colourAt(at)));
      const wrong = expected.filter(([, colour], i) =>
        colour.some((value, c) => Math.abs(seen[i][c] - value) > 8),
      );
      if (wrong.length === 0) break;
      assert.ok(
        Date.now() < deadline,
        `at ${JSON.stringify(wrong.map(([at]) => at))}: ${JSON.stringify(seen)}`,
      );
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    // Outside the page: the browser's bars above it, the bare screen beside.
    const above = await colourAt([left + 100, top - 1]);
    const beside = await colourAt([left + place.width, top + 100]);
    for (const colour of [above, beside])
      assert.notDeepEqual(colour, [0, 0, 255]);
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
