// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  compiledOnce,
  compileFrom,
  handingOverOpenCv,
  isOpenCvHandOver,
  type PlainWorker,
} from "./openCvHandOver";
import type { PageMessage } from "./types";

// The smallest WebAssembly module: the magic number and the version.
const emptyModuleBytes = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]);

function recordingWorker(refuse: (message: unknown) => boolean = () => false) {
  const posted: unknown[] = [];
  let terminated = false;
  const worker: PlainWorker = {
    postMessage(message) {
      if (refuse(message)) throw new DOMException("cannot clone", "DataCloneError");
      posted.push(message);
    },
    terminate() {
      terminated = true;
    },
    onmessage: null,
    onerror: null,
    onmessageerror: null,
  };
  return { worker, posted, isTerminated: () => terminated };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

const catalogMessage: PageMessage = {
  kind: "catalog",
  catalog: { revision: "a".repeat(64), items: [] },
};
const resetMessage: PageMessage = { kind: "reset" };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function gzipped(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
  const stream = new Response(bytes).body?.pipeThrough(new CompressionStream("gzip"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

describe("handing OpenCV's module to a worker", () => {
  it("posts the hand-over first and the controller's messages after it, in order", async () => {
    const module = await WebAssembly.compile(emptyModuleBytes);
    const compile = deferred<WebAssembly.Module | null>();
    const { worker, posted } = recordingWorker();
    const wrapped = handingOverOpenCv(worker, compile.promise, "/assets/opencv.wasm");
    wrapped.postMessage(catalogMessage);
    wrapped.postMessage(resetMessage);
    await settle();
    expect(posted).toEqual([]);
    compile.resolve(module);
    await settle();
    expect(posted).toEqual([
      { kind: "opencv", module, url: "/assets/opencv.wasm" },
      catalogMessage,
      resetMessage,
    ]);
    wrapped.postMessage(resetMessage);
    expect(posted).toHaveLength(4);
  });

  it.each([
    ["the page could not compile it", null, () => false],
    [
      "the engine cannot pass it to the worker",
      "module",
      (m: unknown) => isOpenCvHandOver(m) && m.module !== null,
    ],
  ] as const)("lets the worker load the module itself when %s", async (_, given, refuse) => {
    const module = given === null ? null : await WebAssembly.compile(emptyModuleBytes);
    const { worker, posted } = recordingWorker(refuse);
    handingOverOpenCv(worker, Promise.resolve(module), "/w.wasm").postMessage(catalogMessage);
    await settle();
    expect(posted).toEqual([{ kind: "opencv", module: null, url: "/w.wasm" }, catalogMessage]);
  });

  it("posts nothing to a worker ended before the compile finished", async () => {
    const compile = deferred<WebAssembly.Module | null>();
    const { worker, posted, isTerminated } = recordingWorker();
    const wrapped = handingOverOpenCv(worker, compile.promise, "/w.wasm");
    wrapped.postMessage(catalogMessage);
    wrapped.terminate();
    compile.resolve(null);
    await settle();
    expect(isTerminated()).toBe(true);
    expect(posted).toEqual([]);
  });

  it("passes the controller's listeners to the worker", () => {
    const { worker } = recordingWorker();
    const wrapped = handingOverOpenCv(worker, new Promise(() => {}), "/w.wasm");
    const listener = () => {};
    wrapped.onmessage = listener;
    wrapped.onerror = listener;
    wrapped.onmessageerror = listener;
    expect([worker.onmessage, worker.onerror, worker.onmessageerror]).toEqual([
      listener,
      listener,
      listener,
    ]);
    expect(wrapped.onmessage).toBe(listener);
  });
});

describe("the page's one compile", () => {
  it("compiles once for every worker and again after a failure", async () => {
    let calls = 0;
    let fail = true;
    const shared = compiledOnce(async () => {
      calls += 1;
      if (fail) throw new Error("no module");
      return WebAssembly.compile(emptyModuleBytes);
    });
    expect(await shared()).toBeNull();
    fail = false;
    const [first, second] = await Promise.all([shared(), shared()]);
    expect(first).toBeInstanceOf(WebAssembly.Module);
    expect(second).toBe(first);
    expect(await shared()).toBe(first);
    expect(calls).toBe(2);
  });

  it("refuses a module that could not be loaded", async () => {
    const missing = () => Promise.resolve(new Response("gone", { status: 404 }));
    await expect(compileFrom("/assets/opencv.wasm", missing)).rejects.toThrow("404");
  });

  it.each([
    ["plain, as the development server gives it", "/assets/opencv.wasm", false],
    ["gzip-compressed, as the build ships it", "/assets/opencv-a1.wasm.gz", true],
    ["gzip-compressed, with a query", "/assets/opencv-a1.wasm.gz?v=2", true],
  ])("compiles a module served %s", async (_, url, compressed) => {
    const bytes = compressed ? await gzipped(emptyModuleBytes) : emptyModuleBytes;
    const found = () => Promise.resolve(new Response(bytes));
    expect(await compileFrom(url, found)).toBeInstanceOf(WebAssembly.Module);
  });

  it("refuses a compressed module whose stream is cut short", async () => {
    const whole = await gzipped(new Uint8Array(4096).fill(7));
    const cut = () => Promise.resolve(new Response(whole.slice(0, whole.length - 12)));
    await expect(compileFrom("/assets/opencv.wasm.gz", cut)).rejects.toThrow();
  });
});

describe("recognising the hand-over", () => {
  it.each([
    [{ kind: "opencv", module: null, url: "/w.wasm" }, true],
    [{ kind: "opencv", module: {}, url: "/w.wasm" }, false],
    [{ kind: "opencv", module: null }, false],
    [{ kind: "catalog", catalog: {} }, false],
    [null, false],
  ])("%j is a hand-over: %s", (message, expected) => {
    expect(isOpenCvHandOver(message)).toBe(expected);
  });
});
