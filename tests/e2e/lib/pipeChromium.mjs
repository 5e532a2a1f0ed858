// Chromium driven over its DevTools pipe with only the page attached, for
// tests whose page starts workers that an attached inspector would slow
// down: Playwright attaches to every worker, and with it the recognition
// worker's WebAssembly start takes several times as long as in a user's
// browser. The page is driven like the program window's test probe
// (`eval`, `waitFor`, `snapshot`), so the same steps serve both engines.

import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

/** One DevTools connection over the pipe pair (fd 3 to Chromium, fd 4 from it). */
class Pipe {
  constructor(input, output) {
    this.input = input;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.closed = null;
    let buffered = "";
    output.on("data", (chunk) => {
      buffered += chunk.toString("utf8");
      let end;
      while ((end = buffered.indexOf("\0")) >= 0) {
        const message = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        if (message.id !== undefined) this.pending.get(message.id)?.(message);
        else for (const listener of this.listeners) listener(message);
      }
    });
    const close = () => {
      this.closed ??= "Chromium closed its DevTools pipe";
      for (const settle of [...this.pending.values()])
        settle({ error: { message: this.closed } });
    };
    output.on("close", close);
    output.on("error", close);
    input.on("error", close);
  }

  /** Sends `method` with `params` (to `sessionId`'s target); rejects after `timeout` ms. */
  send(method, params = {}, sessionId, timeout = 30_000) {
    if (this.closed !== null) return Promise.reject(new Error(this.closed));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () =>
          settle({
            error: { message: `no answer in ${timeout} ms to ${method}` },
          }),
        timeout,
      );
      const settle = (message) => {
        clearTimeout(timer);
        this.pending.delete(id);
        if (message.error)
          reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      };
      this.pending.set(id, settle);
      this.input.write(
        JSON.stringify({ id, method, params, sessionId }) + "\0",
      );
    });
  }
}

/** The text of a console call's arguments. */
function consoleText(args) {
  return args
    .map((a) =>
      a.value !== undefined ? String(a.value) : (a.description ?? a.type),
    )
    .join(" ");
}

/**
 * Starts headless Chromium with `args` at `width` × `height` and attaches to
 * its page alone. Resolves with {page, problems, close}: `page` has the
 * probe's `eval`, `waitFor` and `snapshot`, `press(key)` and `goto(url)`; `problems` lists
 * the page's console errors and warnings and its uncaught errors.
 */
export async function startPipeChromium({
  args = [],
  width = 1280,
  height = 800,
} = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), "quorvane-e2e-chromium-"));
  const browser = spawn(
    "/usr/bin/chromium",
    [
      ...args,
      "--headless=new",
      "--remote-debugging-pipe",
      `--window-size=${width},${height}`,
      `--user-data-dir=${profile}`,
      "about:blank",
    ],
    // A process group of its own, so that its helpers end with it.
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"], detached: true },
  );
  const ended = once(browser, "exit");
  const pipe = new Pipe(browser.stdio[3], browser.stdio[4]);
  const signalGroup = (signal) => {
    try {
      process.kill(-browser.pid, signal);
    } catch {
      // Gone already.
    }
  };
  // A test process that ends early leaves no browser behind.
  const leftover = () => signalGroup("SIGKILL");
  process.once("exit", leftover);
  const close = async () => {
    process.off("exit", leftover);
    if (browser.exitCode === null && browser.signalCode === null) {
      // Asked to close, Chromium ends its helpers and writes its profile out.
      const timer = setTimeout(() => signalGroup("SIGKILL"), 5000);
      pipe.send("Browser.close").catch(() => signalGroup("SIGTERM"));
      await ended;
      clearTimeout(timer);
    }
    pipe.closed ??= "the test closed Chromium";
    signalGroup("SIGKILL");
    rmSync(profile, {
      recursive: true,
      force: true,
      maxRetries: 20,
      retryDelay: 100,
    });
  };

  try {
    const deadline = Date.now() + 30_000;
    let target;
    while (!target) {
      const { targetInfos } = await pipe.send("Target.getTargets");
      target = targetInfos.find((info) => info.type === "page");
      if (Date.now() > deadline) throw new Error("Chromium opened no page");
      if (!target) await new Promise((r) => setTimeout(r, 100));
    }
    const { sessionId } = await pipe.send("Target.attachToTarget", {
      targetId: target.targetId,
      flatten: true,
    });
    const problems = [];
    pipe.listeners.add((message) => {
      if (message.sessionId !== sessionId) return;
      const { method, params } = message;
      if (
        method === "Runtime.consoleAPICalled" &&
        (params.type === "error" || params.type === "warning")
      )
        problems.push(`console.${params.type}: ${consoleText(params.args)}`);
      else if (method === "Runtime.exceptionThrown")
        problems.push(
          `page error: ${params.exceptionDetails.exception?.description ?? params.exceptionDetails.text}`,
        );
    });
    await pipe.send("Runtime.enable", {}, sessionId);
    await pipe.send("Page.enable", {}, sessionId);
    await pipe.send(
      "Emulation.setDeviceMetricsOverride",
      { width, height, deviceScaleFactor: 1, mobile: false },
      sessionId,
    );
    await pipe.send(
      "Emulation.setEmulatedMedia",
      { features: [{ name: "prefers-reduced-motion", value: "reduce" }] },
      sessionId,
    );

    const page = {
      goto: (url) => pipe.send("Page.navigate", { url }, sessionId),
      /** Runs `script` as the body of an async function in the page and resolves with its value. */
      async eval(script, _window, { timeout = 30_000 } = {}) {
        const answer = await pipe.send(
          "Runtime.evaluate",
          {
            expression: `(async () => { ${script} })()`,
            awaitPromise: true,
            returnByValue: true,
          },
          sessionId,
          timeout,
        );
        if (answer.exceptionDetails)
          throw new Error(
            answer.exceptionDetails.exception?.description ??
              answer.exceptionDetails.text,
          );
        return answer.result.value;
      },
      /** Polls `script` until it returns a truthy value; fails after `timeout` ms. */
      async waitFor(script, { timeout = 15_000, interval = 50 } = {}) {
        const deadline = Date.now() + timeout;
        let last;
        for (;;) {
          const left = deadline - Date.now();
          if (left <= 0)
            throw new Error(
              `timed out after ${timeout} ms waiting for: ${script} (last: ${last})`,
            );
          try {
            last = await page.eval(script, undefined, {
              timeout: Math.min(left, 5000),
            });
            if (last) return last;
          } catch (error) {
            if (pipe.closed !== null) throw error;
            last = error;
          }
          await new Promise((r) => setTimeout(r, interval));
        }
      },
      /** Presses and releases `key` ("Enter", "ArrowLeft", …) as the keyboard would. */
      async press(key) {
        const codes = { Enter: 13, Escape: 27, ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40 };
        const base = { key, code: key, windowsVirtualKeyCode: codes[key] ?? 0 };
        const down = key === "Enter" ? { type: "keyDown", text: "\r" } : { type: "rawKeyDown" };
        await pipe.send("Input.dispatchKeyEvent", { ...down, ...base }, sessionId);
        await pipe.send("Input.dispatchKeyEvent", { type: "keyUp", ...base }, sessionId);
      },
      async snapshot(file) {
        const { data } = await pipe.send(
          "Page.captureScreenshot",
          { format: "png" },
          sessionId,
        );
        writeFileSync(file, Buffer.from(data, "base64"));
      },
    };
    return { page, problems, close };
  } catch (error) {
    await close();
    throw error;
  }
}
