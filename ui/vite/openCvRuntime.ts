// OpenCV's WebAssembly build ships as one script with the WebAssembly
// embedded as base64 text, and the script starts the runtime itself, on
// an options object of its own. Each recognition worker loading that
// script decodes and compiles the whole module again. The build splits it:
// the WebAssembly bytes become an asset of their own (gzip-compressed),
// which the page compiles once and hands to every new worker, and the script exports the
// runtime's factory instead of calling it, so that the worker can start it
// with an `instantiateWasm` hook that instantiates the handed-over module.
//
// Both changes are exact text replacements on the package's one file; when
// the package changes shape the build fails here rather than ship a worker
// that compiles the module again (ui/test/openCvRuntime.test.ts checks the
// installed package).

import type { Plugin } from "vite";

/** The package's script, as module ids end. */
export const openCvScriptPath = "/@techstark/opencv-js/dist/opencv.js";
/** The module whose default export is the URL of the WebAssembly asset. */
export const openCvWasmUrlId = "virtual:opencv-wasm-url";
const resolvedWasmUrlId = "\0" + openCvWasmUrlId;

const embeddedBinary =
  /var wasmBinaryFile="data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)";/g;
const factoryCall =
  /\n\s*if \(typeof Module === 'undefined'\)\n\s*var Module = \{\};\n\s*return cv\(Module\);\n/g;

/** What the split leaves where the embedded module was. */
const splitMark = 'var wasmBinaryFile="";';

/**
 * The runtime's bindings. When the runtime starts, its WebAssembly
 * registers every function, method, class and enumerated value of its
 * library with the script, and the script compiles a small generated
 * function for each: thousands of them, seconds of a worker's start on a
 * busy machine, for a library of which the engine calls a few dozen
 * functions. The bindings are made without that compiling: a function's
 * name is set on a plain closure, and a function's or method's invoker,
 * and the caller of its WebAssembly table entry, are generated on its
 * first call (the same code as before, for those that are called).
 */
const bindingRewrites: readonly { what: string; from: string; to: string }[] = [
  {
    what: "named functions made by compiling text",
    from: 'function createNamedFunction(name,body){name=makeLegalFunctionName(name);return new Function("body","return function "+name+"() {\\n"+\'    "use strict";\'+"    return body.apply(this, arguments);\\n"+"};\\n")(body)}',
    to: 'function createNamedFunction(name,body){var named=function(){"use strict";return body.apply(this,arguments)};Object.defineProperty(named,"name",{value:makeLegalFunctionName(name)});return named}',
  },
  {
    what: "invokers generated when registered",
    from: "function craftInvokerFunction(humanName,argTypes,classType,cppInvokerFunc,cppTargetFunc){",
    to:
      "function craftInvokerFunction(humanName,argTypes,classType,cppInvokerFunc,cppTargetFunc){var crafted=null;return function(){if(crafted===null)crafted=craftInvokerFunctionNow(humanName,argTypes,classType,cppInvokerFunc,cppTargetFunc);return crafted.apply(this,arguments)}}" +
      "function craftInvokerFunctionNow(humanName,argTypes,classType,cppInvokerFunc,cppTargetFunc){",
  },
  {
    what: "table callers generated when registered",
    from: "function embind__requireFunction(signature,rawFunction){signature=readLatin1String(signature);function makeDynCaller(dynCall){",
    to: "function embind__requireFunction(signature,rawFunction){signature=readLatin1String(signature);function makeDynCaller(dynCall){var made=null;return function(){if(made===null)made=makeDynCallerNow(dynCall);return made.apply(this,arguments)}}function makeDynCallerNow(dynCall){",
  },
];

export interface SplitOpenCv {
  /** The script, exporting the runtime's factory, without the embedded bytes. */
  code: string;
  /** The WebAssembly module's bytes. */
  wasm: Uint8Array<ArrayBuffer>;
}

function exactlyOne(pattern: RegExp, source: string, what: string): RegExpExecArray {
  const found = [...source.matchAll(pattern)];
  if (found.length !== 1 || found[0] === undefined) {
    throw new Error(
      `OpenCV's script has ${found.length} ${what} where exactly one was expected; ` +
        "the package changed shape and the recognition worker's build must follow it",
    );
  }
  return found[0];
}

/** Splits the package's script into the factory's script and the WebAssembly bytes. */
export function splitOpenCv(source: string): SplitOpenCv {
  const binary = exactlyOne(embeddedBinary, source, "embedded WebAssembly modules");
  exactlyOne(factoryCall, source, "calls of the runtime's factory");
  const wasm = Uint8Array.from(Buffer.from(binary[1] ?? "", "base64"));
  if (wasm.length < 8 || String.fromCharCode(...wasm.subarray(1, 4)) !== "asm" || wasm[0] !== 0) {
    throw new Error("OpenCV's embedded WebAssembly module is not a WebAssembly module");
  }
  let code = source
    // Never read: the worker instantiates the module it was handed.
    .replace(embeddedBinary, splitMark)
    .replace(factoryCall, "\n  return cv;\n");
  for (const { what, from, to } of bindingRewrites) {
    const at = code.indexOf(from);
    if (at < 0 || code.indexOf(from, at + 1) >= 0) {
      throw new Error(
        `OpenCV's script has not exactly one of its ${what}; ` +
          "the package changed shape and the recognition worker's build must follow it",
      );
    }
    code = code.slice(0, at) + to + code.slice(at + from.length);
  }
  return { code, wasm };
}

/**
 * The build step: the package's script becomes the factory's script, and
 * `virtual:opencv-wasm-url` gives the URL of the WebAssembly asset (hashed,
 * under assets/ like every other asset, gzip-compressed; the development
 * server's URL gives the plain module).
 */
export function openCvRuntime(): Plugin {
  let wasm: Uint8Array<ArrayBuffer> | null = null;
  let isBuild = false;
  return {
    name: "quorvane-opencv-runtime",
    enforce: "pre",
    configResolved(config) {
      isBuild = config.command === "build";
    },
    resolveId(id) {
      return id === openCvWasmUrlId ? resolvedWasmUrlId : null;
    },
    async load(id) {
      if (id !== resolvedWasmUrlId) return null;
      if (wasm === null) {
        // The WebAssembly URL may be asked for before the worker's script is built.
        const resolved = await this.resolve("@techstark/opencv-js");
        if (resolved === null) throw new Error("OpenCV's package is not installed");
        const { readFile } = await import("node:fs/promises");
        wasm = splitOpenCv(await readFile(resolved.id.split("?")[0] ?? "", "utf8")).wasm;
      }
      if (!isBuild) {
        // Served by the development server and tests: no file to emit.
        return `export default ${JSON.stringify("data:application/wasm;base64," + Buffer.from(wasm).toString("base64"))};`;
      }
      // Shipped compressed and inflated by the page: the engine reads an
      // answer of the program's scheme in 8 KB pieces, each a turn of the
      // window's main loop, which also carries the robot's video; the
      // compressed module is a third of the pieces.
      const { gzipSync } = await import("node:zlib");
      const { createHash } = await import("node:crypto");
      const source = gzipSync(wasm, { level: 9 });
      const hash = createHash("sha256").update(source).digest("base64url").slice(0, 8);
      const ref = this.emitFile({
        type: "asset",
        fileName: `assets/opencv-${hash}.wasm.gz`,
        source,
      });
      return `export default import.meta.ROLLUP_FILE_URL_${ref};`;
    },
    transform(source, id) {
      // The file itself, not the bundler's proxy modules named after it.
      if (id.startsWith("\0") || id.includes("?") || !id.endsWith(openCvScriptPath)) return null;
      const split = splitOpenCv(source);
      wasm = split.wasm;
      return { code: split.code, map: null };
    },
  };
}
