// A page for the vision controller that tests drive by hand: a clock and
// timers that move only when told, a video that delivers frames on request,
// a worker whose answers the test writes, and a catalogue download that the
// test resolves.
import type {
  MarquelleCatalog,
  Observation,
  PageMessage,
  ResultMessage,
  VisionState,
  WorkerMessage,
} from "./types";
import type { CanvasLike, VisionEnvironment, WorkerLike } from "./visionController";

type Timer = ReturnType<typeof setTimeout>;

export class FakeWorker implements WorkerLike {
  posted: PageMessage[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent<WorkerMessage>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onmessageerror: ((event: MessageEvent) => void) | null = null;
  postMessage(message: PageMessage): void {
    this.posted.push(message);
  }
  terminate(): void {
    this.terminated = true;
  }
  answer(message: WorkerMessage): void {
    this.onmessage?.({ data: message } as MessageEvent<WorkerMessage>);
  }
  lastFrame() {
    const frames = this.posted.filter((m) => m.kind === "frame");
    return frames[frames.length - 1];
  }
}

export class FakeVideo extends EventTarget {
  paused = false;
  ended = false;
  readyState = 4;
  videoWidth = 640;
  videoHeight = 480;
  currentTime = 0;
  srcObject: object | null = {};
  dataset: Record<string, string | undefined> = {};
  private callback: ((now: number, metadata: { mediaTime: number }) => void) | null = null;
  requestVideoFrameCallback(callback: (now: number, metadata: { mediaTime: number }) => void) {
    this.callback = callback;
    return 1;
  }
  cancelVideoFrameCallback() {
    this.callback = null;
  }
  /** Delivers a frame with media time `mediaTime` seconds. */
  frame(mediaTime: number): void {
    this.currentTime = mediaTime;
    this.callback?.(0, { mediaTime });
  }
}

export function fakePage(catalog: MarquelleCatalog) {
  let now = 1000;
  let nextTimer = 1;
  const timers = new Map<number, { at: number; run: () => void; every: number | null }>();
  const animationFrames = new Map<number, () => void>();
  const visibility: (() => void)[] = [];
  const workers: FakeWorker[] = [];
  /** The page clock's times at which the workers' preparation was asked for. */
  const preparations: number[] = [];
  /** The page clock's times at which the video's pictures were asked to be kept current. */
  const holds: number[] = [];
  const downloads: {
    resolve: (c: MarquelleCatalog) => void;
    reject: (e: unknown) => void;
    signal: AbortSignal;
  }[] = [];
  const page = {
    hidden: false,
    autoCatalog: true,
    catalog,
    canvas: {
      width: 0,
      height: 0,
      getContext: () => ({
        drawImage: () => {},
        getImageData: (_x: number, _y: number, w: number, h: number) => ({
          data: new Uint8ClampedArray(w * h * 4),
        }),
      }),
    } as unknown as CanvasLike,
  };
  const env: VisionEnvironment = {
    now: () => now,
    setTimeout: (run, ms) => {
      timers.set(nextTimer, { at: now + ms, run, every: null });
      return nextTimer++ as unknown as Timer;
    },
    clearTimeout: (timer) => void timers.delete(timer as unknown as number),
    setInterval: (run, ms) => {
      timers.set(nextTimer, { at: now + ms, run, every: ms });
      return nextTimer++ as unknown as Timer;
    },
    clearInterval: (timer) => void timers.delete(timer as unknown as number),
    requestAnimationFrame: (run) => {
      animationFrames.set(nextTimer, run);
      return nextTimer++;
    },
    cancelAnimationFrame: (handle) => void animationFrames.delete(handle),
    isHidden: () => page.hidden,
    onVisibilityChange: (listener) => {
      visibility.push(listener);
      return () => visibility.splice(visibility.indexOf(listener), 1);
    },
    createWorker: () => {
      const worker = new FakeWorker();
      workers.push(worker);
      return worker;
    },
    prepareWorkers: () => void preparations.push(now),
    fetchCatalog: (signal) =>
      page.autoCatalog
        ? Promise.resolve(page.catalog)
        : new Promise((resolve, reject) => {
            downloads.push({ resolve, reject, signal });
            signal.addEventListener("abort", () => reject(new Error("aborted")));
          }),
    randomUUID: () => `epoch-${nextTimer++}`,
    createCanvas: () => page.canvas,
    pictureOf: (video) => video,
    holdPictures: () => void holds.push(now),
  };
  const states: VisionState[] = [];
  return {
    env,
    page,
    states,
    onState: (state: VisionState) => states.push(state),
    workers,
    preparations,
    holds,
    downloads,
    statuses: () => states.map((s) => s.status),
    worker: () => workers[workers.length - 1]!,
    /** Moves the clock on by `ms`, running every timer that falls due on the way. */
    advance(ms: number) {
      const end = now + ms;
      for (;;) {
        let due: [number, { at: number; run: () => void; every: number | null }] | null = null;
        for (const entry of timers)
          if (entry[1].at <= end && (due === null || entry[1].at < due[1].at)) due = entry;
        if (due === null) break;
        now = due[1].at;
        if (due[1].every === null) timers.delete(due[0]);
        else due[1].at += due[1].every;
        due[1].run();
      }
      now = end;
    },
    /** Runs the animation-frame callbacks that are waiting. */
    animationFrame() {
      const waiting = [...animationFrames.values()];
      animationFrames.clear();
      for (const run of waiting) run();
    },
    /** How many animation-frame callbacks are waiting. */
    animationFramesWaiting: () => animationFrames.size,
    setHidden(hidden: boolean) {
      page.hidden = hidden;
      for (const listener of [...visibility]) listener();
    },
  };
}

/** The worker's answer to its last frame, with `found` observations of `ids`. */
export function answerFor(worker: FakeWorker, revision: string, ids: string[]): ResultMessage {
  const message = worker.lastFrame();
  if (message?.kind !== "frame") throw new Error("no frame was sent");
  const { frame } = message;
  const meta = {
    streamEpoch: frame.streamEpoch,
    frameId: frame.frameId,
    mediaTimeMs: frame.mediaTimeMs,
    capturedAt: frame.capturedAt,
    frameWidth: frame.frameWidth,
    frameHeight: frame.frameHeight,
  };
  return {
    kind: "result",
    mode: message.mode,
    frame: meta,
    catalogRevision: revision,
    observations: ids.map((id, i) => ({
      corners: [
        { x: 0.1, y: 0.1 },
        { x: 0.3, y: 0.1 },
        { x: 0.3, y: 0.3 },
        { x: 0.1, y: 0.3 },
      ],
      marquelleId: id,
      artworkVersion: "v",
      matchScore: 0.95,
      ...meta,
      trackId: i + 1,
    })),
    processingMs: 12.34,
    candidates: 3,
    matchesFound: ids.length,
    wasmBytes: 1024,
  };
}

const testFrame = {
  streamEpoch: "epoch-7",
  frameId: 4,
  mediaTimeMs: 0,
  capturedAt: 0,
  frameWidth: 1280,
  frameHeight: 720,
};

/** An observation of badge `id` on track `trackId`, a square 0.2 wide from `x`. */
export function testObservation(id: string, trackId = 1, x = 0.1): Observation {
  return {
    corners: [
      { x, y: 0.2 },
      { x: x + 0.2, y: 0.2 },
      { x: x + 0.2, y: 0.5 },
      { x, y: 0.5 },
    ],
    marquelleId: id,
    artworkVersion: "v",
    matchScore: 0.93,
    ...testFrame,
    trackId,
  };
}

/** A track answer with `observations`. */
export function testResult(observations: Observation[]): ResultMessage {
  return {
    kind: "result",
    mode: "track",
    frame: testFrame,
    catalogRevision: "r",
    observations,
    processingMs: 1,
    candidates: 1,
    matchesFound: observations.length,
    wasmBytes: 0,
  };
}
