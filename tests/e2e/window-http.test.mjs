// The HTTP fetch plug-in in the real program window: the page's requests go
// through the native client to loopback servers, inside the allowlist only.

import assert from "node:assert/strict";
import { once } from "node:events";
import http from "node:http";
import { after, before, beforeEach, describe, it } from "node:test";

import { eventually, startDesktop } from "./lib/window.mjs";

// A loopback server that records every request it gets and answers through
// the route the test sets.
async function startRecorder(host = "127.0.0.1") {
  const seen = [];
  let route = (req, res) => res.end("ok");
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      seen.push({
        method: req.method,
        url: req.url,
        headers: req.headers,
        body: Buffer.concat(chunks),
      });
      route(req, res);
    });
  });
  server.listen(0, host);
  await once(server, "listening");
  const { port } = server.address();
  return {
    seen,
    port,
    origin: `http://${host}:${port}`,
    answer: (fn) => (route = fn),
    reset: () => {
      seen.length = 0;
      route = (req, res) => res.end("ok");
    },
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

describe("the HTTP fetch plug-in", () => {
  let desktop, app, primary, other;

  // One whole request through the plug-in's commands, as the page module
  // makes it: fetch, then the head, then the body piece by piece.
  async function request({ method = "GET", url, headers = [], body = null }) {
    const started = await app.probe.invoke("plugin:http|fetch", {
      method,
      url,
      headers,
      body: body === null ? null : Buffer.from(body).toString("base64"),
    });
    if (!started.ok) return { error: started.error };
    const head = await app.probe.invoke("plugin:http|fetch_send", { rid: started.value });
    if (!head.ok) return { error: head.error };
    const pieces = [];
    let reads = 0;
    for (;;) {
      const piece = await app.probe.invoke("plugin:http|fetch_read_body", { rid: head.value.rid });
      if (!piece.ok) return { error: piece.error };
      reads += 1;
      pieces.push(Buffer.from(piece.value.chunk, "base64"));
      if (piece.value.done) break;
    }
    return { ...head.value, body: Buffer.concat(pieces), reads };
  }

  before(async () => {
    primary = await startRecorder("127.0.0.1");
    other = await startRecorder("127.0.0.1");
    desktop = await startDesktop();
    ({ app } = desktop);
  });

  after(async () => {
    await desktop?.stop();
    await primary?.close();
    await other?.close();
  });

  beforeEach(() => {
    primary.reset();
    other.reset();
  });

  it("sends a GET with the page's headers and hands the answer back", async () => {
    primary.answer((req, res) => {
      res.writeHead(201, "Made It", { "X-Reply": "yes", "Content-Type": "application/json" });
      res.end(JSON.stringify({ success: true, data: { path: req.url } }));
    });
    const answer = await request({
      url: `${primary.origin}/v1/health?x=1#frag`,
      headers: [
        ["Authorization", "Bearer t0k"],
        ["rid", "session"],
        ["st-auth-mode", "header"],
      ],
    });
    assert.equal(answer.error, undefined);
    assert.equal(primary.seen.length, 1);
    const [seen] = primary.seen;
    assert.equal(seen.method, "GET");
    assert.equal(seen.url, "/v1/health?x=1");
    assert.equal(seen.headers.authorization, "Bearer t0k");
    assert.equal(seen.headers.rid, "session");
    assert.equal(seen.headers["st-auth-mode"], "header");
    assert.equal(seen.headers.cookie, undefined);
    assert.equal(answer.status, 201);
    assert.equal(answer.statusText, "Made It");
    assert.equal(answer.url, `${primary.origin}/v1/health?x=1`);
    const headers = Object.fromEntries(answer.headers.map(([k, v]) => [k.toLowerCase(), v]));
    assert.equal(headers["x-reply"], "yes");
    assert.equal(headers["content-type"], "application/json");
    assert.deepEqual(JSON.parse(answer.body.toString()), {
      success: true,
      data: { path: "/v1/health?x=1" },
    });
  });

  it("delivers a POST body byte for byte, and a long answer in pieces", async () => {
    const bytes = Buffer.alloc(70000);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 31 + (i >> 8)) & 0xff;
    const big = Buffer.alloc(3 * 1024 * 1024, "abcdefgh");
    primary.answer((req, res) => res.end(big));
    const answer = await request({
      method: "POST",
      url: `${primary.origin}/upload`,
      headers: [["Content-Type", "application/octet-stream"]],
      body: bytes,
    });
    assert.equal(answer.error, undefined);
    const [seen] = primary.seen;
    assert.equal(seen.method, "POST");
    assert.equal(seen.headers["content-type"], "application/octet-stream");
    assert.equal(seen.headers.expect, undefined);
    assert.ok(seen.body.equals(bytes), "the body arrived changed");
    assert.equal(answer.status, 200);
    assert.ok(answer.body.equals(big), "the answer arrived changed");
    assert.ok(answer.reads > 1, "a long answer comes in more than one piece");
  });

  it("sends methods without a body and empty header values as given", async () => {
    const answer = await request({
      method: "DELETE",
      url: `${primary.origin}/thing`,
      headers: [["X-Empty", ""]],
    });
    assert.equal(answer.status, 200);
    const [seen] = primary.seen;
    assert.equal(seen.method, "DELETE");
    assert.equal(seen.headers["x-empty"], "");
    assert.equal(seen.body.length, 0);
  });

  it("refuses addresses outside the allowlist before anything is sent", async () => {
    const refused = [
      "https://example.invalid/",
      `http://core.host@127.0.0.1:${primary.port}/`,
      `https://127.0.0.1:${primary.port}/`,
      `http://127.0.0.1%3A${primary.port}/`,
      "file:///etc/passwd",
      "not a url",
    ];
    for (const url of refused) {
      const answer = await app.probe.invoke("plugin:http|fetch", {
        method: "GET",
        url,
        headers: [],
        body: null,
      });
      assert.deepEqual(
        answer,
        { ok: false, error: `url not allowed on the configured scope: ${url}` },
        url,
      );
    }
    assert.deepEqual(primary.seen, []);
  });

  it("refuses header lines that would smuggle more headers", async () => {
    const answer = await app.probe.invoke("plugin:http|fetch", {
      method: "GET",
      url: `${primary.origin}/`,
      headers: [["X-A", "1\r\nX-Injected: 1"]],
      body: null,
    });
    assert.equal(answer.ok, false);
    assert.deepEqual(primary.seen, []);
  });

  it("keeps Authorization on a same-origin redirect and drops it for another origin", async () => {
    primary.answer((req, res) => {
      if (req.url === "/first") {
        res.writeHead(302, { Location: "/second" });
        res.end("moved");
      } else {
        res.writeHead(307, { Location: `${other.origin}/third?q=1` });
        res.end();
      }
    });
    other.answer((req, res) => res.end("landed"));
    const answer = await request({
      url: `${primary.origin}/first`,
      headers: [
        ["Authorization", "Bearer secret"],
        ["Cookie", "a=b"],
        ["X-Trace", "kept"],
      ],
    });
    assert.equal(answer.status, 200);
    assert.equal(answer.body.toString(), "landed");
    assert.equal(answer.url, `${other.origin}/third?q=1`);
    assert.deepEqual(
      primary.seen.map((s) => [s.url, s.headers.authorization]),
      [
        ["/first", "Bearer secret"],
        ["/second", "Bearer secret"],
      ],
    );
    assert.equal(other.seen.length, 1);
    assert.equal(other.seen[0].headers.authorization, undefined);
    assert.equal(other.seen[0].headers.cookie, undefined);
    assert.equal(other.seen[0].headers["x-trace"], "kept");
  });

  it("turns a POST into a GET on 303 and keeps the body on 307", async () => {
    primary.answer((req, res) => {
      const target = { "/see-other": "/landing", "/temporary": "/landing" }[req.url];
      if (target) {
        res.writeHead(req.url === "/see-other" ? 303 : 307, { Location: target });
        res.end();
      } else {
        res.end(`${req.method}`);
      }
    });
    const seeOther = await request({
      method: "POST",
      url: `${primary.origin}/see-other`,
      headers: [["Content-Type", "application/json"]],
      body: '{"a":1}',
    });
    assert.equal(seeOther.body.toString(), "GET");
    assert.equal(primary.seen[1].headers["content-type"], undefined);
    assert.equal(primary.seen[1].body.length, 0);
    primary.seen.length = 0;
    const temporary = await request({
      method: "POST",
      url: `${primary.origin}/temporary`,
      headers: [["Content-Type", "application/json"]],
      body: '{"a":1}',
    });
    assert.equal(temporary.body.toString(), "POST");
    assert.equal(primary.seen[1].body.toString(), '{"a":1}');
  });

  it("checks every redirect against the allowlist and stops loops", async () => {
    primary.answer((req, res) => {
      if (req.url === "/away") {
        res.writeHead(301, { Location: "https://example.invalid/x" });
      } else {
        const n = Number(req.url.slice("/loop/".length));
        res.writeHead(302, { Location: `/loop/${n + 1}` });
      }
      res.end();
    });
    assert.deepEqual(await request({ url: `${primary.origin}/away` }), {
      error: "url not allowed on the configured scope: https://example.invalid/x",
    });
    primary.seen.length = 0;
    assert.deepEqual(await request({ url: `${primary.origin}/loop/0` }), {
      error: "too many redirects",
    });
    // The first request and five redirects.
    assert.deepEqual(
      primary.seen.map((s) => s.url),
      ["/loop/0", "/loop/1", "/loop/2", "/loop/3", "/loop/4", "/loop/5"],
    );
  });

  it("cancels a request that waits for its answer", async () => {
    const held = [];
    primary.answer((req, res) => held.push(res));
    const started = await app.probe.invoke("plugin:http|fetch", {
      method: "GET",
      url: `${primary.origin}/slow`,
      headers: [],
      body: null,
    });
    assert.equal(started.ok, true);
    await eventually(() => held.length === 1);
    // The wait for the head and the cancel go out together: the head cannot
    // have arrived, since the server holds it back.
    const outcome = await app.probe.eval(`
      const call = (cmd, args) => new Promise((resolve) => {
        const id = "http-test-" + Math.random();
        document.addEventListener("quorvane:reply", function onReply(e) {
          const m = JSON.parse(e.detail);
          if (m.id !== id) return;
          document.removeEventListener("quorvane:reply", onReply);
          resolve(m);
        });
        document.dispatchEvent(new CustomEvent("quorvane:invoke", {
          detail: JSON.stringify({ id, cmd, args }) }));
      });
      const rid = ${started.value};
      const head = call("plugin:http|fetch_send", { rid });
      const cancelled = await call("plugin:http|fetch_cancel", { rid });
      const again = await call("plugin:http|fetch_cancel_body", { rid });
      return { head: await head, cancelled, again };`);
    assert.deepEqual(outcome.head, { id: outcome.head.id, ok: false, error: "Request cancelled" });
    assert.equal(outcome.cancelled.ok, true);
    assert.equal(outcome.again.ok, true);
    // The native client hangs up on the server.
    await eventually(() => held[0].socket === null || held[0].socket.destroyed);
  });

  it("reports an unreachable service as a failure of the answer", async () => {
    const closed = await startRecorder();
    const { origin } = closed;
    await closed.close();
    const answer = await request({ url: `${origin}/` });
    assert.equal(typeof answer.error, "string");
    assert.doesNotMatch(answer.error, /scope/);
  });
});
