// The real program window under Xvfb with a private session bus: start-up,
// single instance, deep links, the command bridge, the embedded page and
// the context-menu script.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import {
  addressSanitized,
  bootTimeout,
  eventually,
  launch,
  makeHome,
  pageBooted,
  programUnderTest,
  startBus,
  startDesktop,
  startDisplay,
} from "./lib/window.mjs";
import { repoRoot } from "./lib/paths.mjs";

const callback = "tormvale-wendrell://auth?token=t0k&state=5a5a";

/**
 * Has the probe send `count` events and media units of `size` bytes
 * alternately and returns what the page saw: ["event", seq] and ["media",
 * how ("bytes" or "event"), pc, transceiver, type, key, timestamp (both null
 * for audio), intact].
 */
async function mediaSeen(app, count, size) {
  await app.probe.eval(`window.__probeMedia = [];
    const seen = (how, { pc, transceiver, type, key, timestamp }, bytes) => {
      let intact = bytes.length === ${size};
      for (let j = 0; intact && j < bytes.length; j++) intact = bytes[j] === (pc + j) % 251;
      // Only video has a key flag and a time.
      const [k, t] = type === "video" ? [key, timestamp] : [null, null];
      window.__probeMedia.push(["media", how, pc, transceiver, type, k, t, intact]);
    };
    document.addEventListener("quorvane:event", (e) => {
      const { event, payload } = JSON.parse(e.detail);
      if (event === "probe-media") window.__probeMedia.push(["event", payload.seq]);
      if (event === "probe-media-unit") {
        seen("event", payload, Uint8Array.from(atob(payload.data), (c) => c.charCodeAt(0)));
      }
    });
    document.addEventListener("quorvane:media", (e) => {
      const { data } = e.detail;
      seen("bytes", e.detail, data instanceof ArrayBuffer ? new Uint8Array(data) : []);
    });`);
  await app.probe.request({ op: "media", window: "main", count, size });
  await app.probe.waitFor(`return window.__probeMedia.length >= ${2 * count}`, { timeout: 60000 });
  return app.probe.eval("return window.__probeMedia;");
}

/** What `mediaSeen` returns when every unit came whole, in order, by `how`. */
function mediaWanted(count, how) {
  const want = [];
  for (let i = 0; i < count; i++) {
    const video = i % 2 === 0;
    want.push(
      ["event", i],
      video
        ? ["media", how, i, 1, "video", i % 3 === 0, i * 1000, true]
        : ["media", how, i, 1, "audio", null, null, true],
    );
  }
  return want;
}

describe("the program window", () => {
  let desktop, display, bus, home, app;

  before(async () => {
    desktop = await startDesktop({ args: [callback] });
    ({ display, bus, home, app } = desktop);
  });

  after(async () => {
    await desktop?.stop();
  });

  it("opens window main full screen on the embedded page", async () => {
    const windows = await app.probe.windows();
    assert.equal(windows.length, 1);
    assert.deepEqual(
      { label: windows[0].label, title: windows[0].title, visible: windows[0].visible },
      { label: "main", title: "QUORVANE", visible: true },
    );
    assert.equal(windows[0].uri, "quorvane://localhost/index.html");
    assert.deepEqual(windows[0].icon, [128, 128]);
    const shell = await app.probe.eval("return typeof window.__QUORVANE_SHELL__");
    assert.equal(shell, "object");
    assert.deepEqual(await app.probe.invoke("plugin:window|is_fullscreen"), {
      ok: true,
      value: true,
    });
  });

  it("serves the embedded files by the resolution rules", async () => {
    const answers = await app.probe.eval(`
      const out = {};
      for (const p of ["/", "/assets/", "/no/such/file.js", "/index.html?x=1#y", "/favicon.svg", "/%66avicon.svg"]) {
        const r = await fetch(p);
        const body = await r.text();
        out[p] = [r.headers.get("content-type"), body.includes("<div id=\\"root\\">") ? "index" : body.slice(0, 4),
                  r.headers.get("access-control-allow-origin")];
      }
      return out;`);
    assert.deepEqual(answers["/"], ["text/html", "index", "quorvane://localhost"]);
    assert.deepEqual(answers["/assets/"], ["text/html", "index", "quorvane://localhost"]);
    assert.deepEqual(answers["/no/such/file.js"], ["text/html", "index", "quorvane://localhost"]);
    assert.deepEqual(answers["/index.html?x=1#y"], ["text/html", "index", "quorvane://localhost"]);
    assert.equal(answers["/favicon.svg"][0], "image/svg+xml");
    assert.deepEqual(answers["/%66avicon.svg"], answers["/favicon.svg"]);
  });

  it("runs only the program's own scripts and connects only to the deployment", async () => {
    const policy = await app.probe.eval(`return (await fetch("/index.html")).headers.get("content-security-policy")`);
    assert.match(policy, /(^|; )script-src 'self' 'wasm-unsafe-eval'(;|$)/);
    const outcome = await app.probe.eval(`
      const blocked = [];
      const note = (e) => blocked.push(e.effectiveDirective.replace(/-elem$/, "") + " " + e.blockedURI);
      document.addEventListener("securitypolicyviolation", note);
      window.__injected = false;
      const script = document.createElement("script");
      script.textContent = "window.__injected = true";
      document.body.appendChild(script);
      const remote = await fetch("http://192.0.2.1:9/").then(() => "connected", () => "refused");
      await new Promise((r) => setTimeout(r, 100));
      script.remove();
      document.removeEventListener("securitypolicyviolation", note);
      return { injected: window.__injected, remote, blocked: blocked.map((b) => b.split(" ")[0]).sort() };`);
    assert.deepEqual(outcome, { injected: false, remote: "refused", blocked: ["connect-src", "script-src"] });
  });

  it("answers the program's commands and refuses unknown ones", async () => {
    const cases = [
      [["record_auth_diagnostic", { event: "window_opened", status: 599 }], { ok: true, value: null }],
      [["record_auth_diagnostic", { event: "window_opened", status: 600 }],
        { ok: false, error: "Invalid authentication diagnostic status." }],
      [["record_auth_diagnostic", { event: "Window_opened" }],
        { ok: false, error: "Invalid authentication diagnostic event." }],
      [["exit", {}], { ok: false, error: "Command exit not found" }],
      [["exit_app2", {}], { ok: false, error: "Command exit_app2 not found" }],
      [["plugin:window|destroy", {}], { ok: false, error: "Command plugin:window|destroy not allowed by ACL" }],
      [["plugin:process|exit", {}], { ok: false, error: "Command plugin:process|exit not allowed by ACL" }],
      [["plugin:app|version", {}], { ok: true, value: "0.1.72" }],
      [["plugin:shell|open", { path: "file:///etc/passwd" }],
        { ok: false, error: "Only http and https addresses can be opened" }],
    ];
    for (const [[cmd, args], want] of cases) {
      const got = await app.probe.invoke(cmd, args);
      assert.deepEqual(got, want, cmd);
    }
  });

  it("rejects the one call whose command throws and stays up", async () => {
    assert.deepEqual(await app.probe.invoke("probe_throw", { missing: 7 }), {
      ok: false,
      error: "Command probe_throw failed: [json.exception.type_error.302] type must be string, but is number",
    });
    assert.deepEqual(await app.probe.invoke("probe_throw_task", {}), {
      ok: false,
      error: "Command probe_throw_task was dropped",
    });
    assert.deepEqual(await app.probe.invoke("plugin:app|name"), { ok: true, value: "QUORVANE" });
    // A probe request with a field of the wrong type is refused, not fatal.
    await assert.rejects(app.probe.request({ op: "eval", window: {}, script: "return 1;" }), /malformed request/);
    assert.equal(await app.probe.eval("return 1;"), 1);
  });

  // How much the program's resident size grows over the last two of four
  // batches of `batch` messages: the first two bring the allocator and the
  // engine's buffers to their working size. Each batch goes in chunks, the
  // next sent once the page has counted the last (`received` is the page's
  // count), so that no more than a chunk is ever on its way: what a busy
  // page left queued would otherwise count as kept.
  const growthOverBatches = async ({ batch, send, received }) => {
    const chunk = 50;
    const rss = () => {
      const status = readFileSync(`/proc/${app.child.pid}/status`, "utf8");
      return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]) * 1024;
    };
    let sent = 0;
    const sendBatch = async () => {
      for (let i = 0; i < batch; i += chunk) {
        await send(chunk);
        sent += chunk;
        await app.probe.waitFor(`return ${received} >= ${sent}`, { timeout: 60000, interval: 10 });
      }
    };
    await sendBatch();
    await sendBatch();
    const before = rss();
    await sendBatch();
    await sendBatch();
    return rss() - before;
  };

  const memorySkip = addressSanitized && "the sanitizer's quarantine holds freed memory";

  it("keeps no memory of the events it sends to the page", { skip: memorySkip }, async () => {
    // Each event carries 48 KiB; a shell that kept every event's arguments
    // would grow by both measured batches (about 140 MiB).
    const payload = "x".repeat(48 * 1024);
    const batch = 1500;
    await app.probe.eval(`window.__probeEvents = 0;
      document.addEventListener("quorvane:event", (e) => {
        if (JSON.parse(e.detail).event === "probe-load") window.__probeEvents++;
      });`);
    const grown = await growthOverBatches({
      batch,
      send: (count) => app.probe.emit("probe-load", payload, count),
      received: "window.__probeEvents",
    });
    assert.ok(grown < (2 * batch * payload.length) / 3, `the shell grew by ${grown} bytes`);
  });

  it("hands received media to the page as bytes, in order with the events", async () => {
    const count = 90;
    const size = 40 * 1024;
    assert.deepEqual(await mediaSeen(app, count, size), mediaWanted(count, "bytes"));
  });

  it("keeps no memory of the media it hands to the page", { skip: memorySkip }, async () => {
    // As with the events: a shell that kept each unit's message would grow
    // by both measured batches (about 140 MiB).
    const size = 48 * 1024;
    const batch = 1500;
    await app.probe.eval(`window.__probeUnits = 0;
      document.addEventListener("quorvane:media", () => { window.__probeUnits++; });`);
    const grown = await growthOverBatches({
      batch,
      send: (count) => app.probe.request({ op: "media", window: "main", count, size }),
      received: "window.__probeUnits",
    });
    assert.ok(grown < (2 * batch * size) / 3, `the shell grew by ${grown} bytes`);
  });

  it("keeps the bridge out of frames", async () => {
    const answered = await app.probe.eval(`
      const frame = document.createElement("iframe");
      frame.srcdoc = "<p>frame</p>";
      document.body.appendChild(frame);
      await new Promise((r) => frame.addEventListener("load", r, { once: true }));
      const doc = frame.contentDocument;
      let answered = false;
      doc.addEventListener("quorvane:reply", () => { answered = true; });
      doc.dispatchEvent(new CustomEvent("quorvane:invoke", { detail: JSON.stringify({ id: 1, cmd: "plugin:app|version", args: {} }) }));
      const handlers = frame.contentWindow.webkit?.messageHandlers?.quorvane;
      await new Promise((r) => setTimeout(r, 300));
      frame.remove();
      return { answered, handler: handlers !== undefined };`);
    assert.deepEqual(answered, { answered: false, handler: false });
  });

  it("shows no context menu outside text fields", async () => {
    const prevented = await app.probe.eval(`
      const box = document.createElement("div");
      document.body.appendChild(box);
      box.insertAdjacentHTML("beforeend",
        '<div id="plain">x</div><input id="field"><textarea id="area"></textarea>' +
        '<div contenteditable id="edit"><b id="inner">y</b></div><div contenteditable="false" id="locked">z</div>');
      const out = {};
      for (const id of ["plain", "field", "area", "edit", "inner", "locked"]) {
        const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
        document.getElementById(id).dispatchEvent(e);
        out[id] = e.defaultPrevented;
      }
      box.remove();
      return out;`);
    assert.deepEqual(prevented, { plain: true, field: false, area: false, edit: false, inner: false, locked: true });
  });

  it("hands the starting deep link to the page", async () => {
    assert.deepEqual(await app.probe.invoke("plugin:deep-link|get_current"), {
      ok: true,
      value: [callback],
    });
  });

  it("registers its scheme with the desktop", () => {
    const answer = execFileSync("gio", ["mime", "x-scheme-handler/tormvale-wendrell"], {
      env: { ...process.env, ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
      encoding: "utf8",
    });
    assert.match(answer, /org\.tormvale\.wendrell\.desktop/);
    const entry = readFileSync(path.join(home.env.XDG_DATA_HOME, "applications", "org.tormvale.wendrell.desktop"), "utf8");
    assert.match(entry, /^Icon=org\.tormvale\.wendrell$/m);
    const icon = readFileSync(
      path.join(home.env.XDG_DATA_HOME, "icons", "hicolor", "128x128", "apps", "org.tormvale.wendrell.png"),
    );
    assert.deepEqual([...icon.subarray(1, 4)], [...Buffer.from("PNG")]);
  });

  it("takes a second launch's arguments and stays the only instance", async () => {
    await app.probe.eval(`window.__events = [];
      document.addEventListener("quorvane:event", (e) => window.__events.push(JSON.parse(e.detail)));`);

    const plain = await launch({ display: display.display, bus: bus.address, home, probe: false, cwd: "/tmp" });
    assert.equal(await plain.exited, 0);
    const extra = await launch({
      display: display.display, bus: bus.address, home, probe: false, cwd: "/", args: [callback, "x"],
    });
    assert.equal(await extra.exited, 0);
    const next = "tormvale-wendrell://auth?token=n3w&state=77";
    const linked = await launch({
      display: display.display, bus: bus.address, home, probe: false, cwd: home.root, args: [next],
    });
    assert.equal(await linked.exited, 0);

    await eventually(() => app.output.stdout.split("\n").length > 3);
    assert.deepEqual(app.output.stdout.trim().split("\n"), [
      "QUORVANE received a secondary launch from /tmp",
      "QUORVANE received a secondary launch from /",
      `QUORVANE received a secondary launch from ${home.root}`,
    ]);
    const events = await app.probe.waitFor("return window.__events.length ? window.__events : null");
    assert.deepEqual(events, [{ event: "deep-link://new-url", payload: [next] }]);
    assert.equal((await app.probe.windows()).length, 1);
    assert.deepEqual((await app.probe.invoke("plugin:deep-link|get_current")).value, [next]);
  });

  it("ends with status 0 on exit_app", async () => {
    app.probe.invoke("exit_app").catch(() => {});
    assert.equal(await app.exited, 0);
  });
});

describe("a copy of the program alone in another folder", () => {
  let folder, copy;
  const identifier = JSON.parse(readFileSync(path.join(repoRoot, "app.json"), "utf8")).identifier;

  before(() => {
    // As a user may run it: the one file, copied where nothing of the
    // build is beside it.
    folder = mkdtempSync(path.join(os.tmpdir(), "quorvane-alone-"));
    copy = path.join(folder, "quorvane");
    copyFileSync(programUnderTest, copy);
    chmodSync(copy, 0o755);
  });

  after(() => {
    rmSync(folder, { recursive: true, force: true });
  });

  /** Runs the copy with `env`, hands `body` its desktop, and stops it. */
  async function withCopy(env, body) {
    const desktop = await startDesktop({ program: copy, env });
    try {
      await body(desktop);
    } finally {
      await desktop.stop();
    }
  }

  it("brings its web-process extension along: media reaches the page as bytes", async () => {
    const runtime = path.join(folder, "runtime");
    mkdirSync(runtime, { mode: 0o700 });
    await withCopy({ XDG_RUNTIME_DIR: runtime }, async ({ app }) => {
      assert.deepEqual(await mediaSeen(app, 30, 8 * 1024), mediaWanted(30, "bytes"));
      // Put in the user's runtime folder, private, under its hash.
      const root = path.join(runtime, identifier, "web-process");
      const [hash] = readdirSync(root);
      assert.match(hash, /^[0-9a-f]{64}$/);
      assert.deepEqual(readdirSync(path.join(root, hash)), ["libquorvane-web-process.so"]);
      assert.equal(statSync(root).mode & 0o777, 0o700);
      assert.equal(statSync(path.join(root, hash)).mode & 0o777, 0o700);
    });
  });

  it("without a private folder for its extension, still hands media to the page, as events, in order", async () => {
    // Both places it could use are links to a folder that is not its own.
    const traps = {};
    for (const name of ["XDG_RUNTIME_DIR", "XDG_CACHE_HOME"]) {
      traps[name] = path.join(folder, name);
      mkdirSync(path.join(traps[name], identifier), { recursive: true });
      symlinkSync(os.tmpdir(), path.join(traps[name], identifier, "web-process"));
    }
    await withCopy(traps, async ({ app }) => {
      assert.deepEqual(await mediaSeen(app, 60, 8 * 1024), mediaWanted(60, "event"));
      assert.match(app.output.stderr, /^Could not set up the web-process extension: .+/m);
      assert.match(app.output.stderr, /^Running without the web-process extension/m);
    });
  });
});

describe("start-up without its desktop services", () => {
  it("ends with status 101 when the display cannot be opened", async () => {
    const home = makeHome();
    const bus = await startBus();
    try {
      const app = await launch({ display: ":99999", bus: bus.address, home, probe: false });
      assert.equal(await app.exited, 101);
      assert.match(app.output.stderr, /running the application failed/);
    } finally {
      await bus.stop();
      home.remove();
    }
  });

  it("runs unguarded without a session bus and reports a failed scheme registration", async () => {
    const display = await startDisplay();
    const home = makeHome();
    // A file where the applications folder should be makes registration fail.
    mkdirSync(home.env.XDG_DATA_HOME, { recursive: true });
    writeFileSync(path.join(home.env.XDG_DATA_HOME, "applications"), "");
    try {
      const app = await launch({ display: display.display, bus: "unix:path=/nonexistent/bus", home });
      await app.probe.waitFor(pageBooted, { timeout: bootTimeout });
      assert.match(app.output.stderr, /^Could not register deep link handler: .+/m);
      assert.equal((await app.probe.invoke("plugin:app|name")).value, "QUORVANE");
      app.probe.close();
      await app.stop();
    } finally {
      await display.stop();
      home.remove();
    }
  });
});
