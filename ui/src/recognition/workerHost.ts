// The recognition worker's message handling, apart from the worker's
// global scope: one message at a time in arrival order, each after the
// runtime has started, every failure answered with the one fixed error.

import { RecognitionEngine } from "./engine";
import { wasmBytes, type OpenCvHandle } from "./openCv";
import { bestPartner, observe, ObservationTracker } from "./tracker";
import {
  unavailableMessage,
  type FrameMeta,
  type FrameRecord,
  type Observation,
  type PageMessage,
  type WorkerMessage,
} from "./types";

/** A badge is reported from the second consecutive identify frame that matches it. */
const confirmations = 2;
/** Tracks older than this (by capture time) are dropped. */
const maxTrackAgeMs = 8_000;

export interface RecognitionHostOptions {
  /** The runtime's start; it resolves with the wrapped runtime, never with the runtime itself. */
  opencv: Promise<OpenCvHandle>;
  post: (message: WorkerMessage) => void;
  now?: () => number;
}

export interface RecognitionHost {
  receive(message: unknown): void;
  /** Resolves when every message received so far has been handled. */
  idle(): Promise<void>;
}

function frameMeta(frame: FrameRecord): FrameMeta {
  return {
    streamEpoch: frame.streamEpoch,
    frameId: frame.frameId,
    mediaTimeMs: frame.mediaTimeMs,
    capturedAt: frame.capturedAt,
    frameWidth: frame.frameWidth,
    frameHeight: frame.frameHeight,
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

export function createRecognitionHost({
  opencv,
  post,
  now = () => performance.now(),
}: RecognitionHostOptions): RecognitionHost {
  const tracker = new ObservationTracker(confirmations, maxTrackAgeMs);
  let reported: Observation[] = [];
  let revision = "";
  // The engine is made once, on the started runtime; a failed start fails every message.
  const engine = opencv.then(({ cv }) => ({ engine: new RecognitionEngine(cv, now), cv }));
  // Unhandled until a message waits on it.
  engine.catch(() => {});

  const handleFrame = async (mode: unknown, frame: FrameRecord) => {
    const { engine: recognizer, cv } = await engine;
    const start = now();
    const identify = mode === "identify";
    if (!identify && mode !== "track") throw new Error("Invalid video frame.");
    const meta = frameMeta(frame);
    const detection = recognizer.detect(frame, identify ? undefined : reported);
    let observations: Observation[];
    if (identify) {
      observations = tracker.update(detection.matches, meta);
    } else {
      observations = [];
      const taken = new Set<number>();
      for (const match of detection.matches) {
        const i = bestPartner(match, reported, taken);
        if (i < 0) continue;
        taken.add(i);
        observations.push(observe(match, meta, reported[i]!.trackId));
      }
    }
    if (observations.length > 0 || !identify) reported = observations;
    post({
      kind: "result",
      mode: identify ? "identify" : "track",
      frame: meta,
      catalogRevision: revision,
      observations,
      processingMs: now() - start,
      candidates: detection.candidates,
      matchesFound: detection.matches.length,
      wasmBytes: wasmBytes(cv),
    });
  };

  const handle = async (message: unknown) => {
    if (!isObject(message)) throw new Error("Unknown message.");
    switch (message.kind) {
      case "reset":
        tracker.reset();
        reported = [];
        return;
      case "catalog": {
        const { engine: recognizer } = await engine;
        const catalog = (message as Extract<PageMessage, { kind: "catalog" }>).catalog;
        recognizer.setCatalog(catalog);
        tracker.reset();
        reported = [];
        revision = catalog.revision;
        post({ kind: "ready", catalogRevision: revision });
        return;
      }
      case "frame": {
        const frame = message.frame;
        if (!isObject(frame)) throw new Error("Invalid video frame.");
        await handleFrame(message.mode, frame as unknown as FrameRecord);
        return;
      }
      default:
        throw new Error("Unknown message.");
    }
  };

  let queue: Promise<void> = Promise.resolve();
  return {
    receive(message) {
      queue = queue.then(() =>
        handle(message).catch(() => {
          // The details stay in the worker: the page only learns that recognition failed.
          post({ kind: "error", message: unavailableMessage });
        }),
      );
    },
    idle: () => queue,
  };
}
