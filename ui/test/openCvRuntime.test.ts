// @vitest-environment node
// The build's split of OpenCV's package (ui/vite/openCvRuntime.ts), run on
// the installed package: if the package changes shape, this fails before a
// build ships a worker that compiles the module again.

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import { RecognitionEngine } from "../src/recognition/engine";
import { openCvFailed, startOpenCv, type OpenCv } from "../src/recognition/openCv";
import {
  openCvFromHandOver,
  type OpenCvFactory,
  type OpenCvHandOverMessage,
} from "../src/recognition/openCvHandOver";
import {
  makeArtworks,
  makeFrame,
  placeBadge,
  toCatalogItem,
} from "../src/recognition/testFixtures";
import { catalogOf, frameRecord, loadOpenCv } from "../src/recognition/testSupport";
import { splitOpenCv } from "../vite/openCvRuntime";

const packageSource = readFileSync(
  createRequire(import.meta.url).resolve("@techstark/opencv-js"),
  "utf8",
);
const split = splitOpenCv(packageSource);

/**
 * Runs the split script as the bundle's CommonJS wrapper would and returns
 * its export. The script's `Function` is `functionConstructor`, so that a
 * test can see the code it generates from text.
 */
function factoryOf(
  code: string,
  functionConstructor: FunctionConstructor = Function,
): OpenCvFactory {
  const module = { exports: {} as unknown };
  // The script is the package's own, run as the bundle's wrapper would run it.
  // eslint-disable-next-line @typescript-eslint/no-implied-eval
  const run = new Function(
    "module",
    "exports",
    "define",
    "require",
    "__dirname",
    "__filename",
    "Function",
    code,
  ) as (...values: unknown[]) => void;
  run(
    module,
    module.exports,
    undefined,
    createRequire(import.meta.url),
    "/",
    "/opencv.js",
    functionConstructor,
  );
  return module.exports as OpenCvFactory;
}

/** `Function`, counting the functions made through it from text. */
function countedFunction(): { constructor: FunctionConstructor; made: () => number } {
  let made = 0;
  const constructor = new Proxy(Function, {
    apply(target, self, args: string[]) {
      made += 1;
      return Reflect.apply(target, self, args) as unknown;
    },
    construct(target, args: string[]) {
      made += 1;
      return Reflect.construct(target, args);
    },
  });
  return { constructor, made: () => made };
}

function handOver(message: OpenCvHandOverMessage | null) {
  return Promise.resolve(message);
}

/** A small image through the runtime: a 4 x 2 RGBA picture turned grey. */
function greyOf(cv: OpenCv): number[] {
  const rgba = cv.matFromArray(
    2,
    4,
    cv.CV_8UC4,
    Array.from({ length: 32 }, (_, i) => i * 8),
  );
  const grey = new cv.Mat();
  try {
    cv.cvtColor(rgba, grey, cv.COLOR_RGBA2GRAY);
    return Array.from(grey.data);
  } finally {
    rgba.delete();
    grey.delete();
  }
}

describe("OpenCV's runtime split for the recognition worker", () => {
  it("takes the WebAssembly bytes out of the script and exports the factory", () => {
    expect(Array.from(split.wasm.subarray(0, 4))).toEqual([0, 0x61, 0x73, 0x6d]);
    expect(split.code).not.toContain("data:application/octet-stream;base64,A");
    expect(split.code.length).toBeLessThan(packageSource.length - split.wasm.length);
    expect(typeof factoryOf(split.code)).toBe("function");
  });

  it("starts two runtimes on one compiled module, each working on its own", async () => {
    const module = await WebAssembly.compile(split.wasm);
    const factory = factoryOf(split.code);
    const message: OpenCvHandOverMessage = { kind: "opencv", module, url: "unused" };
    const [first, second] = await Promise.all([
      startOpenCv(openCvFromHandOver(factory, handOver(message))),
      startOpenCv(openCvFromHandOver(factory, handOver(message))),
    ]);
    expect(first.cv).not.toBe(second.cv);
    expect(greyOf(first.cv)).toEqual(greyOf(second.cv));
    expect(greyOf(first.cv)).toHaveLength(8);
  });

  it("starts without compiling code for its bindings, and makes a binding's code on its first call", async () => {
    const module = await WebAssembly.compile(split.wasm);
    const counted = countedFunction();
    const { cv } = await startOpenCv(
      openCvFromHandOver(
        factoryOf(split.code, counted.constructor),
        handOver({ kind: "opencv", module, url: "unused" }),
      ),
    );
    // The package's own start compiles thousands of them.
    expect(counted.made()).toBe(0);
    expect(greyOf(cv)).toHaveLength(8);
    const afterFirst = counted.made();
    expect(afterFirst).toBeGreaterThan(0);
    expect(afterFirst).toBeLessThan(50);
    // Made once: calling the same bindings again compiles nothing more.
    greyOf(cv);
    expect(counted.made()).toBe(afterFirst);
  });

  it("finds the same badges on its runtime as on the package's", async () => {
    const module = await WebAssembly.compile(split.wasm);
    const { cv: shipped } = await startOpenCv(
      openCvFromHandOver(
        factoryOf(split.code),
        handOver({ kind: "opencv", module, url: "unused" }),
      ),
    );
    const { cv: packaged } = await loadOpenCv();
    const artworks = makeArtworks(3, { seed: 5 });
    const catalog = catalogOf(artworks.map(toCatalogItem));
    const frame = makeFrame({
      width: 640,
      height: 480,
      seed: 2,
      badges: [
        { artwork: artworks[1]!, corners: placeBadge({ cx: 300, cy: 230, size: 150, tilt: 0.2 }) },
        {
          artwork: artworks[2]!,
          corners: placeBadge({ cx: 520, cy: 120, size: 90, angleDeg: 90 }),
        },
      ],
    });
    const detect = (cv: OpenCv) => {
      const engine = new RecognitionEngine(cv, () => 0);
      engine.setCatalog(catalog);
      return engine.detect(frameRecord(frame.rgba, 640, 480));
    };
    const found = detect(shipped);
    expect(found.matches.map((m) => m.marquelleId).sort()).toEqual(
      [artworks[1]!.id, artworks[2]!.id].sort(),
    );
    expect(found).toEqual(detect(packaged));
  }, 60_000);

  it("loads the module from its URL when none is handed over", async () => {
    const urls: string[] = [];
    const load = (url: string) => {
      urls.push(url);
      return Promise.resolve(new Response(split.wasm));
    };
    const { cv } = await startOpenCv(
      openCvFromHandOver(
        factoryOf(split.code),
        handOver({ kind: "opencv", module: null, url: "/assets/opencv-x.wasm" }),
        load,
      ),
    );
    expect(urls).toEqual(["/assets/opencv-x.wasm"]);
    expect(greyOf(cv)).toHaveLength(8);
  });

  it.each([
    ["no hand-over came", handOver(null), undefined],
    [
      "the module cannot be loaded",
      handOver({ kind: "opencv", module: null, url: "/gone.wasm" }),
      () => Promise.resolve(new Response("gone", { status: 404 })),
    ],
  ])("fails the start when %s", async (_, message, load) => {
    await expect(
      startOpenCv(openCvFromHandOver(factoryOf(split.code), message, load)),
    ).rejects.toThrow(openCvFailed);
  });

  it.each([
    [
      "without the factory's call",
      packageSource.replace("return cv(Module);", "return cv(Module, 1);"),
    ],
    [
      "with a second embedded module",
      packageSource + '\nvar wasmBinaryFile="data:application/octet-stream;base64,AGFzbQ==";',
    ],
    [
      "without an embedded module",
      packageSource.replace('var wasmBinaryFile="data:', 'var wasmBinaryFile="x'),
    ],
    [
      "whose bindings name their functions otherwise",
      packageSource.replace(
        "function createNamedFunction(name,body){",
        "function createNamedFunction(body,name){",
      ),
    ],
    [
      "whose bindings generate their invokers otherwise",
      packageSource.replace(
        "function craftInvokerFunction(humanName,",
        "function craftInvokerFunction(name,",
      ),
    ],
  ])("fails the build on a package %s", (_, source) => {
    expect(() => splitOpenCv(source)).toThrow(/changed shape/);
  });
});
