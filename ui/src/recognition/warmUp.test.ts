// @vitest-environment node
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { OpenCvHandle } from "./openCv";
import { loadOpenCv } from "./testSupport";
import type { PageMessage, ResultMessage, WorkerMessage } from "./types";
import type { WorkerLike } from "./visionController";
import { warmUpCatalog, warmUpLimitMs, warmUpWorker } from "./warmUp";
import { createRecognitionHost } from "./workerHost";

// The warm-up runs OpenCV over real frames: seconds on a loaded machine.
vi.setConfig({ testTimeout: 60_000 });

let handle: OpenCvHandle;
beforeAll(async () => {
  handle = await loadOpenCv();
}, 60_000);

/** A worker whose messages the real recognition host handles, with what it answered. */
function hostedWorker() {
  const answers: WorkerMessage[] = [];
  const sent: PageMessage[] = [];
  let terminated = 0;
  const worker: WorkerLike = {
    postMessage(message) {
      sent.push(message);
      host.receive(message);
    },
    terminate: () => void (terminated += 1),
    onmessage: null,
    onerror: null,
    onmessageerror: null,
  };
  const host = createRecognitionHost({
    opencv: Promise.resolve(handle),
    post: (message) => {
      answers.push(message);
      if (terminated === 0) worker.onmessage?.({ data: message } as MessageEvent<WorkerMessage>);
    },
  });
  return { worker, answers, sent, terminated: () => terminated };
}

describe("the warm-up", () => {
  it("runs the badge through identify and track and then ends the worker", async () => {
    // A page's timers refuse to be called as methods of another object.
    const strict = <T extends (...args: never[]) => unknown>(timer: T) =>
      function (this: unknown, ...args: Parameters<T>) {
        if (this !== undefined && this !== globalThis) throw new TypeError("Illegal invocation");
        return timer(...args);
      };
    vi.stubGlobal("setTimeout", strict(setTimeout));
    vi.stubGlobal("clearTimeout", strict(clearTimeout));
    const { worker, answers, terminated } = hostedWorker();
    try {
      await warmUpWorker(worker);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(answers.map((a) => a.kind)).toEqual(["ready", "result", "result", "result"]);
    const [, first, second, track] = answers as ResultMessage[];
    const id = warmUpCatalog().items[0]!.id;
    // Reported from its second identify frame, then found again moved.
    expect(first!.observations).toEqual([]);
    expect(second!.observations.map((o) => o.marquelleId)).toEqual([id]);
    expect(track!.mode).toBe("track");
    expect(track!.observations.map((o) => o.marquelleId)).toEqual([id]);
    expect(track!.observations[0]!.corners).not.toEqual(second!.observations[0]!.corners);
    expect(terminated()).toBe(1);
  });

  it("ends the worker at its first failure or when it does not answer", async () => {
    const failing = hostedWorker();
    const post = failing.worker.postMessage.bind(failing.worker);
    failing.worker.postMessage = (message, transfer) =>
      message.kind === "frame"
        ? failing.worker.onmessage?.({
            data: { kind: "error", message: "x" },
          } as MessageEvent<WorkerMessage>)
        : post(message, transfer);
    await warmUpWorker(failing.worker);
    expect(failing.terminated()).toBe(1);
    expect(failing.answers.map((a) => a.kind)).toEqual(["ready"]);

    const terminate = vi.fn();
    const silent: WorkerLike = {
      postMessage: () => {},
      terminate,
      onmessage: null,
      onerror: null,
      onmessageerror: null,
    };
    let limit: (() => void) | null = null;
    const ended = warmUpWorker(silent, {
      setTimeout: (run, ms) => {
        expect(ms).toBe(warmUpLimitMs);
        limit = run;
        return 0 as unknown as ReturnType<typeof setTimeout>;
      },
      clearTimeout: () => {},
    });
    expect(terminate).not.toHaveBeenCalled();
    limit!();
    await ended;
    expect(terminate).toHaveBeenCalledTimes(1);
  });

  it("ends the worker at once when an operator's scan stops it, or never starts it", async () => {
    const running = hostedWorker();
    const stop = new AbortController();
    const ended = warmUpWorker(running.worker, undefined, stop.signal);
    // Stopped while the worker starts: no frame is sent after it.
    stop.abort();
    await ended;
    expect(running.terminated()).toBe(1);
    expect(running.sent.filter((m) => m.kind === "frame")).toEqual([]);
    expect(running.worker.onmessage).toBeNull();

    const late = hostedWorker();
    await warmUpWorker(late.worker, undefined, stop.signal);
    expect(late.terminated()).toBe(1);
    expect(late.sent).toEqual([]);
  });
});
