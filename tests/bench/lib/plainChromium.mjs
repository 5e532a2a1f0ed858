// Chromium with no automation attached, for benches whose figures an
// attached inspector would change: Playwright attaches one to every worker,
// and with it the recognition worker's start and its WebAssembly run
// several times slower than a user's browser runs them. The page runs
// scripts the bench hands it one at a time and posts each one's value (or
// failure) back to a loopback server, which notes the browser's CPU time at
// every step.

import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";

import { treeCpuSeconds } from "./processCpu.mjs";

const types = {
  ".js": "text/javascript",
  ".html": "text/html",
  ".css": "text/css",
  ".svg": "image/svg+xml",
};

// The page asks for the next script, runs it as an async function body and
// posts the outcome; an empty script ends it.
const runnerPage = `<!doctype html><meta charset="utf-8"><script type="module">
for (;;) {
  const script = await (await fetch("/next")).text();
  if (script === "") break;
  let outcome;
  try {
    outcome = { value: await new (Object.getPrototypeOf(async function () {}).constructor)(script)() };
  } catch (error) {
    outcome = { error: String(error?.stack ?? error) };
  }
  await fetch("/outcome", { method: "POST", body: JSON.stringify(outcome) });
}
</script>`;

/**
 * Starts Chromium on a runner page served with the files of `root` (the
 * built page). `run(script, timeoutMs)` runs one script in the page and
 * resolves with {value, cpuSeconds} (the browser's CPU time meanwhile);
 * `close()` ends the browser and the server.
 */
export async function startPlainChromium(root) {
  let handOut = null;
  let outcome = null;
  const scripts = [];
  const server = createServer((request, response) => {
    const { pathname } = new URL(request.url, "http://localhost");
    if (pathname === "/") {
      response.setHeader("content-type", "text/html");
      response.end(runnerPage);
    } else if (pathname === "/next") {
      const give = (script) => response.end(script);
      if (scripts.length > 0) give(scripts.shift());
      else handOut = give;
    } else if (pathname === "/outcome") {
      const chunks = [];
      request.on("data", (chunk) => chunks.push(chunk));
      request.on("end", () => {
        response.end();
        outcome?.(JSON.parse(Buffer.concat(chunks).toString("utf8")));
      });
    } else {
      try {
        const file = path.join(
          root,
          path.normalize(pathname).replace(/^(\.\.[/\\])+/, ""),
        );
        const body = readFileSync(file);
        response.setHeader(
          "content-type",
          types[path.extname(file)] ?? "application/octet-stream",
        );
        response.end(body);
      } catch {
        response.statusCode = 404;
        response.end();
      }
    }
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const profile = mkdtempSync(path.join(tmpdir(), "quorvane-bench-chromium-"));
  const browser = spawn(
    "/usr/bin/chromium",
    [
      "--headless=new",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      `--user-data-dir=${profile}`,
      `http://127.0.0.1:${server.address().port}/`,
    ],
    { stdio: "ignore" },
  );
  const ended = once(browser, "exit");

  const give = (script) => {
    if (handOut) {
      const send = handOut;
      handOut = null;
      send(script);
    } else {
      scripts.push(script);
    }
  };

  return {
    async run(script, timeoutMs) {
      const before = treeCpuSeconds(browser.pid).seconds;
      const result = await new Promise((resolve, reject) => {
        const timer = setTimeout(
          () => reject(new Error(`no outcome in ${timeoutMs} ms`)),
          timeoutMs,
        );
        outcome = (value) => {
          clearTimeout(timer);
          outcome = null;
          resolve(value);
        };
        ended.then(() => reject(new Error("Chromium ended")));
        give(script);
      });
      const cpuSeconds = treeCpuSeconds(browser.pid).seconds - before;
      if ("error" in result) throw new Error(result.error);
      return { value: result.value, cpuSeconds };
    },
    async close() {
      give("");
      browser.kill("SIGTERM");
      const timer = setTimeout(() => browser.kill("SIGKILL"), 3000);
      await ended;
      clearTimeout(timer);
      server.closeAllConnections();
      server.close();
      // Chromium's helper processes may still be writing into the profile
      // for a moment after the browser has gone.
      rmSync(profile, {
        recursive: true,
        force: true,
        maxRetries: 10,
        retryDelay: 200,
      });
    },
  };
}
