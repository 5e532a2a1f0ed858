// @vitest-environment node
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { OpenCvHandle } from "./openCv";
import { catalogOf, countingOpenCv, frameRecord, loadOpenCv, revision } from "./testSupport";
import {
  badgePlacement,
  IDENTIFY_TO_TRACK_S,
  makeArtworks,
  makeFrame,
  placeBadge,
  standInBadges,
  toCatalogItem,
} from "./testFixtures";
import type { FrameRecord, ResultMessage, WorkerMessage } from "./types";
import { createRecognitionHost } from "./workerHost";

// Each case runs OpenCV or renders SVG over real frames: seconds on a loaded machine.
vi.setConfig({ testTimeout: 60_000 });

let handle: OpenCvHandle;
beforeAll(async () => {
  handle = await loadOpenCv();
}, 60_000);

const artworks = makeArtworks(3, { seed: 11 });
const catalog = catalogOf(artworks.map(toCatalogItem));
const width = 320;
const height = 240;
const badgeFrame = makeFrame({
  width,
  height,
  seed: 4,
  badges: [
    { artwork: artworks[0]!, corners: placeBadge({ cx: 160, cy: 120, size: 90, angleDeg: 20 }) },
  ],
});
const emptyFrame = makeFrame({ width, height, seed: 4 });

function host(opencv: OpenCvHandle = handle) {
  const posted: WorkerMessage[] = [];
  const worker = createRecognitionHost({
    opencv: Promise.resolve(opencv),
    post: (message) => posted.push(message),
    now: () => 0,
  });
  const send = async (message: unknown) => {
    const before = posted.length;
    worker.receive(message);
    await worker.idle();
    return posted.slice(before);
  };
  const frame = (mode: string, fields: Partial<FrameRecord> = {}, source = badgeFrame) =>
    send({ kind: "frame", mode, frame: frameRecord(source.rgba, width, height, fields) });
  return { send, frame };
}

const result = (messages: WorkerMessage[]) => messages[0] as ResultMessage;

describe("the recognition worker", () => {
  it("answers a frame before any catalogue with nothing", async () => {
    const { frame } = host();
    const [answer] = await frame("identify");
    expect(answer).toMatchObject({
      kind: "result",
      observations: [],
      candidates: 0,
      catalogRevision: "",
    });
  });

  it("takes a catalogue, refuses a broken one and keeps the first", async () => {
    const { send, frame } = host();
    expect(await send({ kind: "catalog", catalog })).toEqual([
      { kind: "ready", catalogRevision: revision },
    ]);
    const broken = { ...catalog.items[0]!, pixels: new Uint8Array(4096).fill(9) };
    expect(
      await send({ kind: "catalog", catalog: { revision: "c".repeat(64), items: [broken] } }),
    ).toEqual([{ kind: "error", message: "Marquelle recognition is unavailable." }]);
    expect(result(await frame("identify")).catalogRevision).toBe(revision);
  });

  it.each([
    ["a sample 15 pixels wide", { sampleWidth: 15 }],
    ["a sample 1,281 pixels high", { sampleHeight: 1281 }],
    ["a buffer of the wrong size", { rgba: new ArrayBuffer(100) }],
    ["no pixels at all", { rgba: undefined as unknown as ArrayBuffer }],
  ])("answers %s with the fixed error, then the next frame normally", async (_name, fields) => {
    const { send, frame } = host();
    await send({ kind: "catalog", catalog });
    expect(await frame("identify", fields)).toEqual([
      { kind: "error", message: "Marquelle recognition is unavailable." },
    ]);
    expect(result(await frame("identify", { frameId: 2 })).kind).toBe("result");
  });

  it("confirms in the second identify frame, follows in track frames and forgets after a miss", async () => {
    const { send, frame } = host();
    await send({ kind: "catalog", catalog });
    expect(result(await frame("identify", { frameId: 1 })).observations).toEqual([]);
    const second = result(await frame("identify", { frameId: 2 }));
    expect(second.observations).toHaveLength(1);
    expect(second.observations[0]).toMatchObject({
      marquelleId: artworks[0]!.id,
      frameId: 2,
      trackId: 1,
    });
    const tracked = result(await frame("track", { frameId: 3, capturedAt: 300 }));
    expect(tracked.observations[0]).toMatchObject({ trackId: 1, frameId: 3, capturedAt: 300 });
    expect(result(await frame("track", { frameId: 4 }, emptyFrame)).observations).toEqual([]);
    const after = result(await frame("track", { frameId: 5 }));
    expect(after).toMatchObject({ observations: [], candidates: 0 });
  });

  // The simulated robot's camera shows the stand-ins' first badge on a card
  // that drifts and turns. The first track frame comes a whole identify round
  // trip after the frame that found the badge; a card that moved farther
  // than the tracker looks was lost at once, and the scan with it.
  it.each([0, 30_000, 60_000, 90_000, 120_000, 150_000, 180_000])(
    "still tracks the stand-in camera's card an identify round trip after finding it (%i ms)",
    async (at) => {
      const shown = standInBadges(3);
      const { send } = host();
      await send({ kind: "catalog", catalog: catalogOf(shown.map(toCatalogItem)) });
      const cameraFrame = (frameId: number, timeMs: number) => {
        const w = 640;
        const h = 360;
        const picture = makeFrame({
          width: w,
          height: h,
          seed: frameId,
          badges: [{ artwork: shown[0]!, corners: badgePlacement(w, h, timeMs) }],
        });
        return frameRecord(picture.rgba, w, h, { frameId, capturedAt: timeMs });
      };
      const identify = async (frameId: number, timeMs: number) =>
        result(
          await send({ kind: "frame", mode: "identify", frame: cameraFrame(frameId, timeMs) }),
        );
      await identify(1, at);
      const found = await identify(2, at + 200);
      expect(found.observations).toHaveLength(1);
      const later = at + 200 + IDENTIFY_TO_TRACK_S * 1000;
      const tracked = result(
        await send({ kind: "frame", mode: "track", frame: cameraFrame(3, later) }),
      );
      expect(tracked.observations).toMatchObject([
        { marquelleId: shown[0]!.id, trackId: found.observations[0]!.trackId },
      ]);
    },
  );

  it("does not grow the WebAssembly heap over 100 frames", async () => {
    const { send, frame } = host();
    await send({ kind: "catalog", catalog });
    const sizes: number[] = [];
    for (let id = 1; id <= 100; id += 1) {
      const answer = result(await frame(id % 3 === 0 ? "identify" : "track", { frameId: id }));
      sizes.push(answer.wasmBytes);
    }
    expect(sizes[0]).toBeGreaterThan(0);
    expect(sizes[99]).toBe(sizes[4]);
  }, 120_000);

  it("releases every matrix it made, after a failure too", async () => {
    const counting = countingOpenCv(handle.cv);
    const { send, frame } = host({ cv: counting.cv });
    await send({ kind: "catalog", catalog });
    expect(counting.live()).toBe(0);
    await frame("identify", { frameId: 1 });
    await frame("identify", { frameId: 2 });
    await frame("track", { frameId: 3 });
    expect(counting.live()).toBe(0);
    const failing = Object.create(counting.cv) as typeof counting.cv;
    failing.warpPerspective = () => {
      throw new Error("out of memory");
    };
    const broken = host({ cv: failing });
    await broken.send({ kind: "catalog", catalog });
    expect(result(await broken.frame("identify")).kind).toBe("error");
    expect(counting.live()).toBe(0);
  });

  it("answers every message with the error after a failed start", async () => {
    const posted: WorkerMessage[] = [];
    const worker = createRecognitionHost({
      opencv: Promise.reject(new Error("OpenCV initialization failed.")),
      post: (message) => posted.push(message),
    });
    worker.receive({ kind: "catalog", catalog });
    worker.receive({
      kind: "frame",
      mode: "identify",
      frame: frameRecord(emptyFrame.rgba, width, height),
    });
    await worker.idle();
    expect(posted).toEqual([
      { kind: "error", message: "Marquelle recognition is unavailable." },
      { kind: "error", message: "Marquelle recognition is unavailable." },
    ]);
  });
});
