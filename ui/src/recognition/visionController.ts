// The vision controller: it drives badge recognition on the robot's video
// element. For each identification attempt it loads the catalogue (cached
// for a minute), starts the recognition worker, samples frames of the
// video into it one at a time, checks every answer against its deadline,
// and reports a status with the badges found.

import { notePictureReader, shownSurface } from "../media/rtcAdapter";
import { fetchMarquelleCatalog } from "./catalog";
import { maxSampleSide, minSampleSide } from "./engine";
import { prepareOpenCv, startScanWorker } from "./pageOpenCv";
import type {
  FrameMeta,
  FrameRecord,
  MarquelleCatalog,
  PageMessage,
  ResultMessage,
  VisionController,
  VisionState,
  VisionStatus,
  WorkerMessage,
} from "./types";

/** What the controller needs of a worker. */
export interface WorkerLike {
  postMessage(message: PageMessage, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<WorkerMessage>) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
}

/** What the controller needs of a drawing canvas. */
export interface CanvasLike {
  width: number;
  height: number;
  getContext(
    kind: "2d",
    options: { willReadFrequently: boolean },
  ): Pick<CanvasRenderingContext2D, "drawImage" | "getImageData"> | null;
}

/** What a frame is drawn from: the video element or whatever shows its picture. */
export type PictureSource = HTMLVideoElement | HTMLCanvasElement;

type Timer = ReturnType<typeof setTimeout>;

/** Everything the controller takes from the page, so that tests can drive its clock. */
export interface VisionEnvironment {
  now(): number;
  setTimeout(run: () => void, ms: number): Timer;
  clearTimeout(timer: Timer): void;
  setInterval(run: () => void, ms: number): Timer;
  clearInterval(timer: Timer): void;
  requestAnimationFrame(run: () => void): number;
  cancelAnimationFrame(handle: number): void;
  isHidden(): boolean;
  /** Calls `listener` on each change of the page's visibility; returns the removal. */
  onVisibilityChange(listener: () => void): () => void;
  createWorker(): WorkerLike;
  /**
   * Starts, at a quiet moment, what every attempt's worker waits for (the
   * page's one compile of OpenCV's module, then its warming), so that the
   * first attempt does not spend its start deadline on it.
   */
  prepareWorkers(): void;
  fetchCatalog(signal: AbortSignal): Promise<MarquelleCatalog>;
  randomUUID(): string;
  createCanvas(): CanvasLike;
  /** The picture the operator sees of `video`: a canvas shown in its place, or the video itself. */
  pictureOf(video: HTMLVideoElement): PictureSource;
  /**
   * Keeps `pictureOf(video)` current for the next second. A canvas shown in
   * the video's place while the window draws the video itself is otherwise
   * redrawn about once a second, and a scan would read pictures that old.
   */
  holdPictures(video: HTMLVideoElement): void;
}

export function browserEnvironment(): VisionEnvironment {
  return {
    now: () => performance.now(),
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (timer) => clearTimeout(timer),
    setInterval: (run, ms) => setInterval(run, ms),
    clearInterval: (timer) => clearInterval(timer),
    requestAnimationFrame: (run) => requestAnimationFrame(run),
    cancelAnimationFrame: (handle) => cancelAnimationFrame(handle),
    isHidden: () => document.visibilityState === "hidden",
    onVisibilityChange(listener) {
      document.addEventListener("visibilitychange", listener);
      return () => document.removeEventListener("visibilitychange", listener);
    },
    createWorker: startScanWorker,
    prepareWorkers: prepareOpenCv,
    fetchCatalog: (signal) => fetchMarquelleCatalog(signal),
    randomUUID: () => crypto.randomUUID(),
    createCanvas: () => document.createElement("canvas"),
    // In the program window the decoded frames are painted on a canvas in
    // the element's place (hidden while the window draws the video itself);
    // the element's own frames are that canvas's capture, later and dearer
    // to read.
    pictureOf: (video) => shownSurface(video) ?? video,
    holdPictures: (video) => notePictureReader(video),
  };
}

/**
 * How long the robot's video must have played before the controller
 * prepares the workers' module. The scan prepares it sooner, as soon as
 * the video element exists; this covers a compile that failed then (the
 * next call tries it again), so that the first attempt does not spend
 * its start on it.
 */
export const prepareAfterPlayingMs = 2_000;

/** How long the catalogue download and the worker's start may take. */
export const startLimitMs = 10_000;
/** How long the worker may take to take the catalogue. */
export const readyLimitMs = 15_000;
/** How long an attempt may search after the worker is ready. */
export const identifyLimitMs = 16_000;
/** How long the worker may take to answer a frame. */
export const identifyReplyMs = 6_000;
export const trackReplyMs = 3_000;
/** Answers older than this (since capture) no longer show where a badge is. */
export const freshnessMs = 500;
/**
 * What a track frame needs after an answer before it can show the badge
 * again: the sampling gap and a round trip. The keep-alive never runs out
 * sooner, so that an answer that was already a little old when it came is
 * not reported as tracking and then lost at once.
 */
export const trackFrameBudgetMs = 500;
/** How long a downloaded catalogue is used. */
export const catalogTtlMs = 60_000;
/** Frames are sampled at least this far apart. */
export const sampleGapMs = 200;
/** Identify answers without a badge before the attempt gives up. */
export const identifyAttempts = 3;
const watchdogMs = 100;
/** A frame callback older than this is no frame to offer when the worker becomes ready. */
const callbackFreshMs = 500;
/**
 * How long an attempt waits for a frame callback before it samples on
 * animation frames instead. Some videos (a canvas capture stream, for one)
 * offer per-frame callbacks that never come.
 */
export const frameCallbackWaitMs = 500;

const debugMarks = [
  "visionStatus",
  "visionFrames",
  "visionProcessingMs",
  "visionWasmBytes",
  "visionMatches",
] as const;

type VideoFrameCallback = (now: number, metadata: { mediaTime: number }) => void;

class Controller implements VisionController {
  private stopped = false;
  private worker: WorkerLike | null = null;
  private workerReady = false;
  private download: AbortController | null = null;
  private catalog: MarquelleCatalog | null = null;
  private catalogAt = 0;
  private identifying = false;
  private tracking = false;
  private pending: FrameMeta | null = null;
  private identifyAnswers = 0;
  private answeredFrames = 0;
  private answerTimer: Timer | null = null;
  private readonly watchdog: Timer;
  private frameHandle: number | null = null;
  /** The video offers per-frame callbacks (else frames are offered on animation frames). */
  private usesFrameCallbacks = false;
  /** The animation-frame loop of an attempt whose frame callbacks did not come. */
  private fallbackHandle: number | null = null;
  /** Since when the attempt has been waiting for a frame to sample. */
  private waitingSince = 0;
  private keepAlive = 0;
  private identifyDeadline = 0;
  private epoch = "";
  private frameCounter = 0;
  private snapSource: MediaProvider | null = null;
  private snapWidth = 0;
  private snapHeight = 0;
  private lastSampledAt: number | null = null;
  private lastSampledMedia: number | null = null;
  private lastCallbackAt: number | null = null;
  private lastCallbackMedia = 0;
  /** Since when the video has been playing while the page is shown (null when not). */
  private playingSince: number | null = null;
  private workersPrepared = false;
  /** Grows on every tear-down: an asynchronous step of an older attempt sees it and stops. */
  private generation = 0;
  private readonly canvas: CanvasLike;
  private readonly context: ReturnType<CanvasLike["getContext"]>;
  private readonly removers: (() => void)[] = [];

  constructor(
    private readonly video: HTMLVideoElement,
    private readonly onState: (state: VisionState) => void,
    private readonly env: VisionEnvironment,
  ) {
    this.canvas = env.createCanvas();
    this.context = this.canvas.getContext("2d", { willReadFrequently: true });
    const restart = () => this.restart();
    const resized = () => void this.followVideo();
    for (const [event, listener] of [
      ["loadedmetadata", resized],
      ["resize", resized],
      ["emptied", restart],
      ["pause", restart],
      ["ended", restart],
    ] as const) {
      video.addEventListener(event, listener);
      this.removers.push(() => video.removeEventListener(event, listener));
    }
    this.removers.push(
      env.onVisibilityChange(() => {
        if (this.stopped) return;
        // A hidden page keeps no catalogue: the next scan reads it afresh.
        if (env.isHidden()) this.catalog = null;
        this.restart();
      }),
    );
    this.watchdog = env.setInterval(() => this.watch(), watchdogMs);
    this.startFrameSource();
    this.restart();
  }

  identify(): void {
    if (this.stopped || this.env.isHidden() || this.identifying || this.download !== null) return;
    if (!this.hasFrame()) {
      this.fail("no-frame");
      return;
    }
    this.restart();
    this.identifying = true;
    this.identifyAnswers = 0;
    this.env.holdPictures(this.video);
    this.report("loading");
    if (this.context === null) {
      this.fail("unavailable");
      return;
    }
    void this.startAttempt(this.generation);
  }

  clear(): void {
    if (!this.stopped) this.restart();
  }

  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    this.teardown();
    this.env.clearInterval(this.watchdog);
    this.catalog = null;
    if (this.frameHandle !== null) {
      if (this.usesFrameCallbacks) this.video.cancelVideoFrameCallback(this.frameHandle);
      else this.env.cancelAnimationFrame(this.frameHandle);
      this.frameHandle = null;
    }
    for (const remove of this.removers.splice(0)) remove();
    this.canvas.width = 0;
    this.canvas.height = 0;
    for (const mark of debugMarks) delete this.video.dataset[mark];
  }

  private superseded(generation: number): boolean {
    return this.stopped || generation !== this.generation || this.env.isHidden();
  }

  private async startAttempt(generation: number): Promise<void> {
    const abort = new AbortController();
    const limit = this.env.setTimeout(() => abort.abort(), startLimitMs);
    try {
      if (this.catalog === null || this.env.now() - this.catalogAt >= catalogTtlMs) {
        this.download = abort;
        let catalog: MarquelleCatalog;
        try {
          catalog = await this.env.fetchCatalog(abort.signal);
        } finally {
          if (this.download === abort) this.download = null;
        }
        if (this.superseded(generation)) return;
        this.catalog = catalog;
        this.catalogAt = this.env.now();
      }
      const catalog = this.catalog;
      const worker = this.env.createWorker();
      this.worker = worker;
      worker.onmessage = (event) => {
        if (this.worker === worker) this.answer(event.data);
      };
      const broken = () => {
        if (this.worker === worker && !this.stopped && !this.env.isHidden())
          this.fail("unavailable");
      };
      worker.onerror = broken;
      worker.onmessageerror = broken;
      worker.postMessage({ kind: "catalog", catalog });
      this.armAnswerTimer(readyLimitMs);
    } catch {
      if (!this.superseded(generation)) this.fail("unavailable");
    } finally {
      this.env.clearTimeout(limit);
    }
  }

  /**
   * Restarts when the video's source or size differs from the snapshots, and
   * answers whether it did. A new size before this epoch sampled any frame
   * is only noted: nothing was sent at the old size, and a video whose
   * first picture comes after its element reported a placeholder size (the
   * program window's decoder) would otherwise end the attempt the operator
   * just asked for. A size or new metadata the engine reports late, after
   * the attempt started with that size, changes nothing.
   */
  private followVideo(): boolean {
    const { video } = this;
    if (video.srcObject !== this.snapSource) {
      this.restart();
      return true;
    }
    if (video.videoWidth === this.snapWidth && video.videoHeight === this.snapHeight) return false;
    if (this.frameCounter === 0) {
      this.snapWidth = video.videoWidth;
      this.snapHeight = video.videoHeight;
      return false;
    }
    this.restart();
    return true;
  }

  private hasFrame(): boolean {
    const { video } = this;
    return !video.paused && !video.ended && video.readyState >= 2;
  }

  private startFrameSource(): void {
    const { video } = this;
    this.usesFrameCallbacks = typeof video.requestVideoFrameCallback === "function";
    if (this.usesFrameCallbacks) {
      const onFrame: VideoFrameCallback = (_now, metadata) => {
        if (this.stopped) return;
        this.frameHandle = video.requestVideoFrameCallback(onFrame);
        this.lastCallbackAt = this.env.now();
        this.lastCallbackMedia = metadata.mediaTime;
        if (this.fallbackHandle === null) this.offer(this.lastCallbackAt, metadata.mediaTime);
      };
      this.frameHandle = video.requestVideoFrameCallback(onFrame);
      return;
    }
    this.sampleOnAnimationFrames(
      () => true,
      (handle) => (this.frameHandle = handle),
    );
  }

  /** Offers a frame on every animation frame while `going()`; `keep` holds the loop's handle. */
  private sampleOnAnimationFrames(going: () => boolean, keep: (handle: number) => void): void {
    const onAnimationFrame = () => {
      if (this.stopped || !going()) return;
      keep(this.env.requestAnimationFrame(onAnimationFrame));
      this.offer(this.env.now(), this.video.currentTime);
    };
    keep(this.env.requestAnimationFrame(onAnimationFrame));
  }

  /**
   * When the video's frame callbacks have not come for a while although the
   * attempt waits for a frame, the rest of the attempt samples on animation
   * frames, as for a video without frame callbacks.
   */
  private checkFrameCallbacks(now: number): void {
    if (
      !this.usesFrameCallbacks ||
      this.fallbackHandle !== null ||
      !this.workerReady ||
      !(this.identifying || this.tracking) ||
      this.pending !== null ||
      now - Math.max(this.waitingSince, this.lastCallbackAt ?? -Infinity) < frameCallbackWaitMs
    )
      return;
    // The playback time is another clock than the callbacks' media time.
    this.lastSampledMedia = null;
    this.sampleOnAnimationFrames(
      () => this.fallbackHandle !== null,
      (handle) => (this.fallbackHandle = handle),
    );
  }

  private stopFallback(): void {
    if (this.fallbackHandle !== null) this.env.cancelAnimationFrame(this.fallbackHandle);
    this.fallbackHandle = null;
  }

  /** Samples the video's current frame for the worker when one is due. */
  private offer(time: number, mediaTime: number): void {
    const { video } = this;
    if (this.stopped || this.env.isHidden() || !this.hasFrame()) return;
    if (this.followVideo()) return;
    if (this.lastSampledMedia !== null && mediaTime < this.lastSampledMedia) {
      this.restart();
      return;
    }
    const width = video.videoWidth;
    const height = video.videoHeight;
    const scale = Math.min(1, maxSampleSide / Math.max(width, height));
    const sampleWidth = Math.round(width * scale);
    const sampleHeight = Math.round(height * scale);
    if (
      !this.workerReady ||
      !(this.identifying || this.tracking) ||
      this.pending !== null ||
      mediaTime === this.lastSampledMedia ||
      (this.lastSampledAt !== null && time - this.lastSampledAt < sampleGapMs) ||
      // A sample with a side under 16 pixels shows no badge; such a video is
      // skipped rather than sent to fail in the worker.
      sampleWidth < minSampleSide ||
      sampleHeight < minSampleSide
    )
      return;
    this.lastSampledAt = time;
    this.lastSampledMedia = mediaTime;
    if (this.canvas.width !== sampleWidth) this.canvas.width = sampleWidth;
    if (this.canvas.height !== sampleHeight) this.canvas.height = sampleHeight;
    let rgba: ArrayBuffer;
    try {
      this.context!.drawImage(this.env.pictureOf(video), 0, 0, sampleWidth, sampleHeight);
      rgba = this.context!.getImageData(0, 0, sampleWidth, sampleHeight).data.buffer;
    } catch {
      this.fail("unavailable");
      return;
    }
    this.frameCounter += 1;
    const frame: FrameRecord = {
      streamEpoch: this.epoch,
      frameId: this.frameCounter,
      mediaTimeMs: mediaTime * 1000,
      capturedAt: time,
      frameWidth: width,
      frameHeight: height,
      sampleWidth,
      sampleHeight,
      rgba,
    };
    this.pending = {
      streamEpoch: frame.streamEpoch,
      frameId: frame.frameId,
      mediaTimeMs: frame.mediaTimeMs,
      capturedAt: frame.capturedAt,
      frameWidth: width,
      frameHeight: height,
    };
    const identifying = this.identifying;
    this.worker!.postMessage({ kind: "frame", mode: identifying ? "identify" : "track", frame }, [
      rgba,
    ]);
    this.armAnswerTimer(identifying ? identifyReplyMs : trackReplyMs);
  }

  private answer(message: WorkerMessage): void {
    if (this.stopped || this.env.isHidden()) return;
    if (message.kind === "error") {
      this.fail("unavailable");
    } else if (message.kind === "ready") {
      if (message.catalogRevision !== this.catalog?.revision) return;
      this.workerReady = true;
      this.clearAnswerTimer();
      this.identifyDeadline = this.env.now() + identifyLimitMs;
      this.waitingSince = this.env.now();
      this.report("searching");
      if (this.usesFrameCallbacks) {
        if (this.lastCallbackAt !== null && this.env.now() - this.lastCallbackAt <= callbackFreshMs)
          this.offer(this.lastCallbackAt, this.lastCallbackMedia);
      } else {
        this.offer(this.env.now(), this.video.currentTime);
      }
    } else if (message.kind === "result") {
      this.result(message);
    }
  }

  private result(message: ResultMessage): void {
    const pending = this.pending;
    if (
      pending === null ||
      message.frame.streamEpoch !== pending.streamEpoch ||
      message.frame.frameId !== pending.frameId ||
      pending.streamEpoch !== this.epoch ||
      message.catalogRevision !== this.catalog?.revision
    )
      return;
    this.pending = null;
    this.waitingSince = this.env.now();
    this.clearAnswerTimer();
    this.answeredFrames += 1;
    const marks = this.video.dataset;
    marks.visionFrames = String(this.answeredFrames);
    marks.visionProcessingMs = message.processingMs.toFixed(1);
    marks.visionWasmBytes = String(message.wasmBytes);
    marks.visionMatches = String(message.matchesFound);
    if (this.video.paused || this.video.ended) {
      this.restart();
      return;
    }
    const now = this.env.now();
    const capturedAt = message.frame.capturedAt;
    const age = now - capturedAt;
    const found = message.observations.length > 0;
    if (message.mode === "identify") {
      this.identifyAnswers += 1;
      if (found) {
        this.identifying = false;
        this.tracking = true;
        this.keepAlive = this.keepAliveAfter(capturedAt, now);
        if (age <= freshnessMs) this.report("tracking", message);
      } else if (this.identifyAnswers >= identifyAttempts) {
        this.fail("not-found");
      }
      return;
    }
    if (!found || age > freshnessMs) {
      this.fail("lost");
      return;
    }
    this.keepAlive = this.keepAliveAfter(capturedAt, now);
    this.report("tracking", message);
  }

  private keepAliveAfter(capturedAt: number, now: number): number {
    return Math.max(capturedAt + freshnessMs, now + trackFrameBudgetMs);
  }

  private watch(): void {
    if (this.stopped) return;
    if (this.video.srcObject !== this.snapSource) {
      this.restart();
      return;
    }
    const now = this.env.now();
    // An attempt's pictures are kept current from its start, so that the
    // worker's first frame is as fresh as its later ones.
    if (this.identifying || this.tracking) this.env.holdPictures(this.video);
    this.checkFrameCallbacks(now);
    this.prepareWorkersOnceSteady(now);
    if (this.tracking) {
      if ((this.keepAlive !== 0 && now > this.keepAlive) || now - this.catalogAt >= catalogTtlMs)
        this.fail("lost");
    } else if (this.identifying && this.workerReady && now > this.identifyDeadline) {
      this.fail("not-found");
    }
  }

  private prepareWorkersOnceSteady(now: number): void {
    if (this.workersPrepared) return;
    if (!this.hasFrame() || this.env.isHidden()) {
      this.playingSince = null;
      return;
    }
    this.playingSince ??= now;
    if (now - this.playingSince < prepareAfterPlayingMs) return;
    this.workersPrepared = true;
    this.env.prepareWorkers();
  }

  private armAnswerTimer(ms: number): void {
    this.clearAnswerTimer();
    this.answerTimer = this.env.setTimeout(() => {
      this.answerTimer = null;
      this.fail("unavailable");
    }, ms);
  }

  private clearAnswerTimer(): void {
    if (this.answerTimer !== null) this.env.clearTimeout(this.answerTimer);
    this.answerTimer = null;
  }

  private teardown(): void {
    this.generation += 1;
    this.download?.abort();
    this.download = null;
    this.clearAnswerTimer();
    this.stopFallback();
    this.worker?.terminate();
    this.worker = null;
    this.workerReady = false;
    this.pending = null;
    this.keepAlive = 0;
    this.identifying = false;
    this.tracking = false;
  }

  private restart(): void {
    if (this.stopped) return;
    this.teardown();
    this.epoch = this.env.randomUUID();
    this.frameCounter = 0;
    this.lastSampledAt = null;
    this.lastSampledMedia = null;
    this.lastCallbackAt = null;
    this.lastCallbackMedia = 0;
    this.snapSource = this.video.srcObject;
    this.snapWidth = this.video.videoWidth;
    this.snapHeight = this.video.videoHeight;
    this.report(this.env.isHidden() ? "paused" : "idle");
  }

  private fail(status: VisionStatus): void {
    this.teardown();
    this.report(status);
  }

  private report(status: VisionStatus, result: ResultMessage | null = null): void {
    this.video.dataset.visionStatus = status;
    const ids = new Set(result?.observations.map((o) => o.marquelleId) ?? []);
    const references =
      result === null ? [] : (this.catalog?.items.filter((item) => ids.has(item.id)) ?? []);
    this.onState({ status, result, references });
  }
}

/**
 * Starts badge recognition on `video`: listeners, the watchdog and the
 * frame source run until `stop`; the status starts at `idle`, or `paused`
 * while the page is hidden.
 */
export function startMarquelleVision(
  video: HTMLVideoElement,
  onState: (state: VisionState) => void,
  env: VisionEnvironment = browserEnvironment(),
): VisionController {
  return new Controller(video, onState, env);
}
