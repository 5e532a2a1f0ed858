import { describe, expect, it } from "vitest";
import { catalogItems } from "./testFixtures";
import type { MarquelleCatalog } from "./types";
import {
  frameCallbackWaitMs,
  prepareAfterPlayingMs,
  startMarquelleVision,
} from "./visionController";
import { answerFor, fakePage, FakeVideo } from "./visionTestSupport";

const items = catalogItems(3, 31);
const catalog: MarquelleCatalog = { revision: "d".repeat(64), items };
const badge = items[1]!.id;

/** Lets the controller's pending promises run. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** An attempt whose worker has been started and not yet answered. */
async function loading() {
  const page = fakePage(catalog);
  const video = new FakeVideo();
  const controller = startMarquelleVision(
    video as unknown as HTMLVideoElement,
    page.onState,
    page.env,
  );
  controller.identify();
  await settle();
  return { page, video, controller, worker: page.worker() };
}

async function scanning() {
  const { page, video, controller, worker } = await loading();
  worker.answer({ kind: "ready", catalogRevision: catalog.revision });
  let media = 0;
  /** The video shows its next frame `gap` ms after the last. */
  const nextFrame = (gap = 250) => {
    page.advance(gap);
    media += gap / 1000;
    video.frame(media);
  };
  return { page, video, controller, worker, nextFrame };
}

describe("the vision controller", () => {
  it("starts idle, or paused while the page is hidden", () => {
    for (const hidden of [false, true]) {
      const page = fakePage(catalog);
      page.page.hidden = hidden;
      startMarquelleVision(new FakeVideo() as unknown as HTMLVideoElement, page.onState, page.env);
      expect(page.statuses()).toEqual([hidden ? "paused" : "idle"]);
    }
  });

  it("reports no-frame for a paused video", () => {
    const page = fakePage(catalog);
    const video = new FakeVideo();
    video.paused = true;
    startMarquelleVision(video as unknown as HTMLVideoElement, page.onState, page.env).identify();
    expect(page.statuses()).toEqual(["idle", "no-frame"]);
  });

  it("loads, searches, and tracks after two empty identify answers, naming the badge's record", async () => {
    const { page, worker, nextFrame, video } = await scanning();
    expect(worker.posted[0]).toEqual({ kind: "catalog", catalog });
    expect(page.statuses()).toEqual(["idle", "idle", "loading", "searching"]);
    for (const ids of [[], [], [badge]]) {
      nextFrame();
      const sent = worker.lastFrame();
      expect(sent).toMatchObject({
        kind: "frame",
        mode: "identify",
        frame: { sampleWidth: 640, sampleHeight: 480 },
      });
      worker.answer(answerFor(worker, catalog.revision, ids));
    }
    const last = page.states[page.states.length - 1]!;
    expect(last.status).toBe("tracking");
    expect(last.references.map((item) => item.id)).toEqual([badge]);
    expect(video.dataset).toMatchObject({
      visionStatus: "tracking",
      visionFrames: "3",
      visionProcessingMs: "12.3",
      visionMatches: "1",
    });
    nextFrame();
    expect(worker.lastFrame()).toMatchObject({ mode: "track" });
  });

  it("gives up after three empty identify answers and ends the worker", async () => {
    const { page, worker, nextFrame } = await scanning();
    for (let i = 0; i < 3; i += 1) {
      nextFrame();
      worker.answer(answerFor(worker, catalog.revision, []));
    }
    expect(page.statuses().at(-1)).toBe("not-found");
    expect(worker.terminated).toBe(true);
  });

  it("does nothing when asked to identify during an attempt", async () => {
    const { page, controller } = await scanning();
    controller.identify();
    await settle();
    expect(page.workers).toHaveLength(1);
    expect(page.statuses().at(-1)).toBe("searching");
  });

  it("is unavailable when an identify frame has no answer within 6 s", async () => {
    const { page, nextFrame } = await scanning();
    nextFrame();
    page.advance(5999);
    expect(page.statuses().at(-1)).toBe("searching");
    page.advance(2);
    expect(page.statuses().at(-1)).toBe("unavailable");
  });

  it("samples frames at least 200 ms apart and one at a time", async () => {
    const { worker, nextFrame } = await scanning();
    nextFrame();
    nextFrame();
    expect(worker.posted.filter((m) => m.kind === "frame")).toHaveLength(1);
    worker.answer(answerFor(worker, catalog.revision, []));
    nextFrame();
    expect(worker.posted.filter((m) => m.kind === "frame")).toHaveLength(2);
    worker.answer(answerFor(worker, catalog.revision, []));
    nextFrame(100);
    expect(worker.posted.filter((m) => m.kind === "frame")).toHaveLength(2);
    nextFrame(100);
    expect(worker.posted.filter((m) => m.kind === "frame")).toHaveLength(3);
  });

  async function tracking() {
    const scan = await scanning();
    scan.nextFrame();
    scan.worker.answer(answerFor(scan.worker, catalog.revision, [badge]));
    return scan;
  }

  it("samples on animation frames when the video's frame callbacks never come, until the attempt ends", async () => {
    // A canvas capture stream offers frame callbacks that are never called.
    const { page, video, worker, controller, nextFrame } = await scanning();
    const frames = () => worker.posted.filter((m) => m.kind === "frame");
    page.advance(frameCallbackWaitMs - 100);
    page.animationFrame();
    expect(page.animationFramesWaiting()).toBe(0);
    page.advance(200);
    for (const [media, mode, ids] of [
      [0.1, "identify", []],
      [0.4, "identify", [badge]],
      [0.7, "track", [badge]],
    ] as const) {
      video.currentTime = media;
      page.animationFrame();
      expect(frames()).toHaveLength(1);
      expect(worker.lastFrame()).toMatchObject({ mode, frame: { mediaTimeMs: media * 1000 } });
      page.animationFrame();
      expect(frames()).toHaveLength(1);
      worker.answer(answerFor(worker, catalog.revision, [...ids]));
      worker.posted.length = 0;
      page.advance(250);
    }
    expect(page.statuses().at(-1)).toBe("tracking");

    // The next attempt waits for frame callbacks again, and these videos give them.
    controller.clear();
    expect(page.animationFramesWaiting()).toBe(0);
    controller.identify();
    await settle();
    const next = page.worker();
    next.answer({ kind: "ready", catalogRevision: catalog.revision });
    for (let i = 0; i < 3; i += 1) {
      nextFrame();
      page.animationFrame();
      next.answer(answerFor(next, catalog.revision, []));
      page.advance(1);
    }
    expect(page.animationFramesWaiting()).toBe(0);
    expect(page.statuses().at(-1)).toBe("not-found");
  });

  it("keeps the pictures it samples current from the press until the attempt ends", async () => {
    const { page, worker, nextFrame } = await scanning();
    expect(page.holds).toEqual([1000]);
    for (const ids of [[], [badge], [badge], []]) {
      nextFrame(300);
      worker.answer(answerFor(worker, catalog.revision, ids));
    }
    expect(page.statuses().slice(-2)).toEqual(["tracking", "lost"]);
    // Each hold lasts a second; one came at least every watchdog tick.
    const gaps = page.holds.slice(1).map((at, i) => at - page.holds[i]!);
    expect(Math.max(...gaps)).toBeLessThanOrEqual(100);
    expect(page.holds.at(-1)).toBeGreaterThan(1000 + 4 * 300 - 100);
    const ended = page.holds.length;
    page.advance(5000);
    expect(page.holds).toHaveLength(ended);
  });

  it("is lost at once when a track answer has no badge", async () => {
    const { page, worker, nextFrame } = await tracking();
    nextFrame();
    worker.answer(answerFor(worker, catalog.revision, []));
    expect(page.statuses().at(-1)).toBe("lost");
  });

  it("is lost when no later answer showed the badge 500 ms after the last", async () => {
    const { page } = await tracking();
    page.advance(500);
    expect(page.statuses().at(-1)).toBe("tracking");
    page.advance(101);
    expect(page.statuses().at(-1)).toBe("lost");
  });

  it("keeps tracking an answer that was 400 ms old when it came until a track frame can follow", async () => {
    const { page, worker, nextFrame } = await scanning();
    nextFrame();
    page.advance(400);
    worker.answer(answerFor(worker, catalog.revision, [badge]));
    expect(page.statuses().at(-1)).toBe("tracking");
    // A keep-alive of capture + 500 ms alone would run out here, before a track frame could answer.
    nextFrame(300);
    expect(page.statuses().at(-1)).toBe("tracking");
    worker.answer(answerFor(worker, catalog.revision, [badge]));
    expect(page.statuses().at(-1)).toBe("tracking");
  });

  it("switches to tracking without reporting it for an identify answer older than 500 ms", async () => {
    const { page, worker, nextFrame } = await scanning();
    nextFrame();
    page.advance(501);
    worker.answer(answerFor(worker, catalog.revision, [badge]));
    expect(page.statuses().at(-1)).toBe("searching");
    nextFrame(100);
    expect(worker.lastFrame()).toMatchObject({ mode: "track" });
  });

  it("restarts to idle when the video's size changes", async () => {
    const { page, video, nextFrame } = await tracking();
    video.videoWidth = 1280;
    video.videoHeight = 720;
    nextFrame();
    expect(page.statuses().at(-1)).toBe("idle");
  });

  it("goes on with an attempt when the video's size changes before its first sample", async () => {
    const { page, video, worker } = await loading();
    // The element reported a placeholder size; the first picture brings the real one.
    video.videoWidth = 1280;
    video.videoHeight = 720;
    video.dispatchEvent(new Event("resize"));
    worker.answer({ kind: "ready", catalogRevision: catalog.revision });
    // The same change, reported again late.
    video.dispatchEvent(new Event("loadedmetadata"));
    video.dispatchEvent(new Event("resize"));
    page.advance(250);
    video.frame(0.25);
    expect(page.statuses()).toEqual(["idle", "idle", "loading", "searching"]);
    expect(worker.lastFrame()).toMatchObject({
      mode: "identify",
      frame: { frameId: 1, frameWidth: 1280, frameHeight: 720, sampleWidth: 1280 },
    });

    // Once a frame went out at one size, another size restarts.
    video.videoWidth = 640;
    video.videoHeight = 480;
    video.dispatchEvent(new Event("resize"));
    expect(page.statuses().at(-1)).toBe("idle");
    expect(worker.terminated).toBe(true);
  });

  it("skips a video whose sample would have a side under 16 pixels", async () => {
    const { video, worker, nextFrame, page } = await scanning();
    video.videoWidth = 2560;
    video.videoHeight = 30;
    page.advance(1);
    video.dispatchEvent(new Event("resize"));
    expect(worker.posted.filter((m) => m.kind === "frame")).toHaveLength(0);
    nextFrame();
    expect(worker.posted.filter((m) => m.kind === "frame")).toHaveLength(0);
  });

  it("ignores answers for another frame or catalogue revision", async () => {
    const { page, worker, nextFrame } = await scanning();
    nextFrame();
    const answer = answerFor(worker, catalog.revision, [badge]);
    worker.answer({ ...answer, frame: { ...answer.frame, frameId: 9 } });
    worker.answer({ ...answer, catalogRevision: "e".repeat(64) });
    expect(page.statuses().at(-1)).toBe("searching");
    worker.answer({ kind: "ready", catalogRevision: "e".repeat(64) });
    worker.answer(answer);
    expect(page.statuses().at(-1)).toBe("tracking");
  });

  it("caches the catalogue for a minute, and drops it when the page is hidden", async () => {
    const { page, controller } = await scanning();
    let downloads = 0;
    page.env.fetchCatalog = () => {
      downloads += 1;
      return Promise.resolve(catalog);
    };
    controller.clear();
    controller.identify();
    await settle();
    expect(downloads).toBe(0);
    page.setHidden(true);
    expect(page.statuses().at(-1)).toBe("paused");
    page.setHidden(false);
    controller.identify();
    await settle();
    expect(downloads).toBe(1);
  });

  it("is unavailable when the catalogue cannot be loaded, or not within 10 s", async () => {
    const page = fakePage(catalog);
    page.page.autoCatalog = false;
    const controller = startMarquelleVision(
      new FakeVideo() as unknown as HTMLVideoElement,
      page.onState,
      page.env,
    );
    controller.identify();
    page.downloads[0]!.reject(new Error("offline"));
    await settle();
    expect(page.statuses().at(-1)).toBe("unavailable");
    controller.identify();
    page.advance(10_000);
    await settle();
    expect(page.downloads[1]!.signal.aborted).toBe(true);
    expect(page.statuses().at(-1)).toBe("unavailable");
  });

  it("is unavailable when the worker answers with an error", async () => {
    const { page, worker } = await scanning();
    worker.answer({ kind: "error", message: "Marquelle recognition is unavailable." });
    expect(page.statuses().at(-1)).toBe("unavailable");
  });

  it("reports nothing after stop and removes its marks", async () => {
    const { page, controller, video, worker, nextFrame } = await tracking();
    const count = page.states.length;
    controller.stop();
    nextFrame();
    page.advance(10_000);
    expect(page.states).toHaveLength(count);
    expect(worker.terminated).toBe(true);
    expect(video.dataset).toEqual({});
  });
});

describe("preparing the workers ahead of the first scan", () => {
  it("asks once, after the video has played a while on a shown page", () => {
    const page = fakePage(catalog);
    const video = new FakeVideo();
    video.paused = true;
    startMarquelleVision(video as unknown as HTMLVideoElement, page.onState, page.env);
    page.advance(5_000);
    expect(page.preparations).toEqual([]);

    // The video's start comes first.
    video.paused = false;
    page.advance(prepareAfterPlayingMs - 300);
    expect(page.preparations).toEqual([]);
    // A hidden page prepares nothing, and the wait starts over when it is shown.
    page.setHidden(true);
    page.advance(5_000);
    expect(page.preparations).toEqual([]);
    page.setHidden(false);
    const shownAt = page.env.now();
    page.advance(prepareAfterPlayingMs + 100);
    expect(page.preparations).toHaveLength(1);
    expect(page.preparations[0]! - shownAt).toBeGreaterThanOrEqual(prepareAfterPlayingMs);

    page.advance(60_000);
    expect(page.preparations).toHaveLength(1);
  });

  it("asks nothing of a controller stopped before the video played long enough", () => {
    const page = fakePage(catalog);
    const controller = startMarquelleVision(
      new FakeVideo() as unknown as HTMLVideoElement,
      page.onState,
      page.env,
    );
    page.advance(prepareAfterPlayingMs / 2);
    controller.stop();
    page.advance(prepareAfterPlayingMs * 2);
    expect(page.preparations).toEqual([]);
  });
});
