// OpenCV's WebAssembly module is compiled once per page and handed to every
// recognition worker, which only instantiates it. A worker of its own
// would decode and compile the whole module again each time the vision
// controller starts one (every attempt), and in the program window its
// first identifications would run on cold code once more.
//
// The page's first message to a worker is always the hand-over: the
// compiled module, or none when the page could not compile it (the worker
// then loads the module from its URL itself). Messages the controller
// posts before the page's compile has finished wait for it, in order.

import type { OpenCv } from "./openCv";
import type { PageMessage } from "./types";
import type { WorkerLike } from "./visionController";

export interface OpenCvHandOverMessage {
  kind: "opencv";
  /** The compiled module, or null when the worker is to load it from `url`. */
  module: WebAssembly.Module | null;
  url: string;
}

export function isOpenCvHandOver(message: unknown): message is OpenCvHandOverMessage {
  if (typeof message !== "object" || message === null) return false;
  const fields = message as Record<string, unknown>;
  return (
    fields.kind === "opencv" &&
    typeof fields.url === "string" &&
    (fields.module === null || fields.module instanceof WebAssembly.Module)
  );
}

/** The build ships the module gzip-compressed, named so; the development server plain. */
export function isCompressedModule(url: string): boolean {
  return /\.gz$/.test(url.split(/[?#]/, 1)[0] ?? "");
}

/**
 * Loads and compiles the module at a URL. A compressed module is inflated
 * as it arrives, so that the inflating overlaps the loading.
 */
export async function compileFrom(
  url: string,
  load: (url: string) => Promise<Response> = (address) => fetch(address),
): Promise<WebAssembly.Module> {
  const response = await load(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  const body =
    isCompressedModule(url) && response.body !== null
      ? new Response(response.body.pipeThrough(new DecompressionStream("gzip")))
      : response;
  return WebAssembly.compile(await body.arrayBuffer());
}

/**
 * The page's one compile: the first call starts it, later calls share it.
 * A compile that fails answers null and is tried again by the next call.
 */
export function compiledOnce(
  compile: () => Promise<WebAssembly.Module>,
): () => Promise<WebAssembly.Module | null> {
  let compiled: Promise<WebAssembly.Module | null> | null = null;
  return () => {
    if (compiled === null) {
      const attempt: Promise<WebAssembly.Module | null> = compile().catch(() => {
        if (compiled === attempt) compiled = null;
        return null;
      });
      compiled = attempt;
    }
    return compiled;
  };
}

/** What the hand-over needs of a real worker. */
export interface PlainWorker {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
}

/**
 * The worker as the vision controller sees it: its first message is the
 * hand-over of `compiled` (once that settles), then the controller's own,
 * in the order posted. A module the engine cannot pass to the worker is
 * not handed over; the worker loads it itself.
 */
export function handingOverOpenCv(
  worker: PlainWorker,
  compiled: Promise<WebAssembly.Module | null>,
  url: string,
): WorkerLike {
  let waiting: [PageMessage, Transferable[] | undefined][] | null = [];
  let ended = false;
  void compiled.then((module) => {
    if (ended) return;
    try {
      worker.postMessage({ kind: "opencv", module, url } satisfies OpenCvHandOverMessage);
    } catch {
      worker.postMessage({ kind: "opencv", module: null, url } satisfies OpenCvHandOverMessage);
    }
    const posted = waiting ?? [];
    waiting = null;
    for (const [message, transfer] of posted) worker.postMessage(message, transfer);
  });
  return {
    postMessage(message, transfer) {
      if (waiting !== null) waiting.push([message, transfer]);
      else worker.postMessage(message, transfer);
    },
    terminate() {
      ended = true;
      waiting = null;
      worker.terminate();
    },
    get onmessage() {
      return worker.onmessage as WorkerLike["onmessage"];
    },
    set onmessage(listener: WorkerLike["onmessage"]) {
      worker.onmessage = listener as PlainWorker["onmessage"];
    },
    get onerror() {
      return worker.onerror;
    },
    set onerror(listener: WorkerLike["onerror"]) {
      worker.onerror = listener;
    },
    get onmessageerror() {
      return worker.onmessageerror;
    },
    set onmessageerror(listener: WorkerLike["onmessageerror"]) {
      worker.onmessageerror = listener;
    },
  };
}

/** The package's runtime factory, as the build exports it. */
export type OpenCvFactory = (overrides: Record<string, unknown>) => OpenCv;

type ReceiveInstance = (instance: WebAssembly.Instance, module: WebAssembly.Module) => void;

/**
 * The worker's side: makes the runtime on the module the hand-over brings
 * (or on the module loaded from its URL). `handOver` resolves with the
 * page's first message, or with null when that was no hand-over. A module
 * that cannot be had or instantiated aborts the runtime's start.
 */
export function openCvFromHandOver(
  factory: OpenCvFactory,
  handOver: Promise<OpenCvHandOverMessage | null>,
  load?: (url: string) => Promise<Response>,
): OpenCv {
  let runtime: OpenCv | null = null;
  const overrides: Record<string, unknown> = {
    instantiateWasm(imports: WebAssembly.Imports, receive: ReceiveInstance) {
      void handOver
        .then(async (message) => {
          if (message === null) throw new Error("no OpenCV module was handed over");
          const module = message.module ?? (await compileFrom(message.url, load));
          receive(await WebAssembly.instantiate(module, imports), module);
        })
        .catch((reason: unknown) => {
          runtime?.onAbort?.(reason);
        });
      // The runtime waits for `receive`.
      return {};
    },
  };
  runtime = factory(overrides);
  return runtime;
}
