// The older S3 board's camera through the hub: JPEG frames pushed in
// `quorvane:video` at the size, rate and quality the page asks for with
// `wendrell_command`, and the end of the encoder when the stream stops or
// the socket goes.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { isAlive as alive } from "../../lib/process.mjs";
import { until } from "../../lib/until.mjs";
import { withHub } from "../harness.mjs";
import { FRAME_SIZES, isS3Board, qscaleOf } from "./camera.mjs";
import { jpegSplitter } from "./encoder.mjs";
import { alawPeak, alawSample } from "./peer.mjs";

const S3_ROBOT = "TSD-1847";
const P4_ROBOT = "TSD-9651";
const MEDIA = { media: true };

/** The width and height in a JPEG's start-of-frame segment. */
function jpegSize(bytes) {
  let at = 2;
  while (at + 9 < bytes.length) {
    if (bytes[at] !== 0xff) throw new Error(`no marker at ${at}`);
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xc2) {
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    at += 2 + length;
  }
  throw new Error("no start-of-frame segment");
}

const frames = (client) => client.payloads("quorvane:video").map((payload) => Buffer.from(payload));

function camera(client, event, payload, robotId = S3_ROBOT) {
  client.socket.emit("wendrell_command", { tessirod_id: robotId, event, payload });
}

describe("the S3 camera", () => {
  test("streams JPEG frames at the asked size, changes size on request and stops on stream 0", async () => {
    await withHub(MEDIA, async (hub, connect) => {
      const client = connect({ robotId: S3_ROBOT });
      await client.waitFor("lease_state");
      camera(client, "camera:stream", "1");
      camera(client, "camera:fps", "30");
      camera(client, "camera:framesize", "5");
      camera(client, "camera:quality", "18");
      await until(() => frames(client).length >= 3, { what: "three frames" });
      const first = frames(client).at(-1);
      assert.equal(first[0], 0xff);
      assert.equal(first[1], 0xd8);
      assert.deepEqual(jpegSize(first), { width: 320, height: 240 });

      camera(client, "camera:framesize", "8");
      await until(
        () => frames(client).some((frame) => jpegSize(frame).width === 640),
        { what: "a 640-wide frame" },
      );
      assert.deepEqual(jpegSize(frames(client).at(-1)), { width: 640, height: 480 });
      const [state] = hub.controls.media.cameras();
      assert.equal(state.robotId, S3_ROBOT);
      assert.deepEqual(
        { streaming: state.streaming, fps: state.fps, framesize: state.framesize, quality: state.quality },
        { streaming: true, fps: 30, framesize: 8, quality: 18 },
      );
      const pid = state.pid;
      assert.ok(alive(pid));

      camera(client, "camera:stream", "0");
      await until(() => !alive(pid), { what: "the encoder to exit" });
      await client.settle();
      const count = frames(client).length;
      await new Promise((resolve) => setTimeout(resolve, 150));
      await client.settle();
      assert.equal(frames(client).length, count);
    });
  });

  test("ignores unknown sizes and commands naming another robot, and ends its encoder with the socket", async () => {
    await withHub(MEDIA, async (hub, connect) => {
      const client = connect({ robotId: S3_ROBOT });
      await client.waitFor("lease_state");
      camera(client, "camera:framesize", "6");
      camera(client, "camera:framesize", "7", "TSD-0000");
      camera(client, "camera:stream", "1");
      await until(() => frames(client).length >= 1, { what: "a frame" });
      assert.deepEqual(jpegSize(frames(client).at(-1)), FRAME_SIZES[8]);
      const [{ pid }] = hub.controls.media.cameras();
      client.socket.close();
      await until(() => !alive(pid), { what: "the encoder to exit" });
    });
  });

  test("a P4 robot has no JPEG camera, and an S3 robot no WebRTC", async () => {
    await withHub(MEDIA, async (hub, connect) => {
      const p4 = connect({ robotId: P4_ROBOT });
      const s3 = connect({ robotId: S3_ROBOT });
      await p4.waitFor("lease_state");
      await s3.waitFor("lease_state");
      camera(p4, "camera:stream", "1", P4_ROBOT);
      s3.socket.emit("video:discover");
      await p4.settle();
      await s3.settle();
      assert.deepEqual(hub.controls.media.cameras(), []);
      assert.deepEqual(s3.payloads("video:capabilities"), []);
      assert.equal(p4.payloads("hardware_profiles")[0].board_preset, "tessirod_v05_p4");
      assert.equal(s3.payloads("hardware_profiles")[0].board_preset, "tessirod_s3");
    });
  });
});

describe("camera helpers", () => {
  test("board presets, quality and the JPEG splitter", () => {
    for (const [preset, s3] of [
      ["tessirod_s3", true],
      ["TESSIROD_V05-r2", false],
      ["board-p4", false],
      ["", false],
      [null, false],
    ]) {
      assert.equal(isS3Board(preset), s3, preset);
    }
    assert.deepEqual([0, 18, 40, 63].map(qscaleOf), [2, 9, 20, 31]);

    const pictures = [];
    const split = jpegSplitter((picture) => pictures.push([...picture]));
    split(Buffer.from([0x00, 0xff, 0xd8, 1, 2]));
    split(Buffer.from([0xff, 0xd9, 0xff, 0xd8, 3, 0xff]));
    split(Buffer.from([0xd9]));
    assert.deepEqual(pictures, [
      [0xff, 0xd8, 1, 2, 0xff, 0xd9],
      [0xff, 0xd8, 3, 0xff, 0xd9],
    ]);
  });

  test("A-law samples decode to their level", () => {
    assert.ok(Math.abs(alawSample(0xd5)) < 0.001);
    assert.ok(alawSample(0xaa) > 0.95);
    assert.ok(alawSample(0x2a) < -0.95);
    assert.equal(alawPeak([0xd5, 0x55]), Math.abs(alawSample(0x55)));
  });
});
