import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, beforeEach, describe, test } from "node:test";

import { chromium } from "playwright-core";

import { listen } from "../lib/listen.mjs";
import { standInForSuite } from "../lib/suite.mjs";
import { startCore } from "./index.mjs";

const ALLOWED = [
  "quorvane://localhost",
  "http://127.0.0.1:5173",
  "http://127.0.0.1",
  "http://localhost:47800",
];
const REFUSED = [
  "https://quorvane.example",
  "quorvane://localhost.evil.test",
  "quorvane://evil.test",
  "http://127.0.0.1.evil.test:80",
  "http://localhost.evil.test",
  "https://127.0.0.1:5173",
  "http://127.0.0.2:5173",
  "null",
];
const PAGE_HEADERS = ["authorization", "rid", "st-auth-mode", "content-type", "accept"];

function preflight(core, origin, requestHeaders = PAGE_HEADERS.join(",")) {
  return fetch(`${core.origin}/v1/health`, {
    method: "OPTIONS",
    headers: {
      Origin: origin,
      "Access-Control-Request-Method": "GET",
      "Access-Control-Request-Headers": requestHeaders,
    },
  });
}

describe("core stand-in: CORS", () => {
  const core = standInForSuite(() => startCore({ port: 0 }));
  beforeEach(() => core.controls.reset());

  for (const origin of ALLOWED) {
    test(`answers ${origin}, preflight and request`, async () => {
      const pre = await preflight(core, origin);
      assert.equal(pre.status, 204);
      assert.equal(pre.headers.get("access-control-allow-origin"), origin);
      assert.equal(pre.headers.get("cache-control"), "no-store");
      const allowedHeaders = pre.headers
        .get("access-control-allow-headers")
        .split(",")
        .map((h) => h.trim().toLowerCase());
      for (const header of PAGE_HEADERS) assert.ok(allowedHeaders.includes(header), header);
      const methods = pre.headers.get("access-control-allow-methods").split(/,\s*/);
      for (const method of ["GET", "POST", "PUT"]) assert.ok(methods.includes(method), method);
      assert.equal(pre.headers.get("access-control-allow-credentials"), null);

      const response = await fetch(`${core.origin}/v1/health`, { headers: { Origin: origin } });
      assert.equal(response.status, 200);
      assert.equal(response.headers.get("access-control-allow-origin"), origin);
      assert.match(response.headers.get("vary"), /Origin/);
    });
  }

  for (const origin of REFUSED) {
    test(`gives ${origin} no CORS permission`, async () => {
      const pre = await preflight(core, origin);
      assert.equal(pre.headers.get("access-control-allow-origin"), null);
      assert.equal(pre.headers.get("access-control-allow-headers"), null);
      const response = await fetch(`${core.origin}/v1/health`, { headers: { Origin: origin } });
      assert.equal(response.headers.get("access-control-allow-origin"), null);
    });
  }

  test("error answers carry CORS headers so the page can read their status", async () => {
    core.controls.failNext("/v1/health", 401);
    for (const path of ["/v1/health", "/v1/nothing"]) {
      const response = await fetch(`${core.origin}${path}`, {
        headers: { Origin: "quorvane://localhost" },
      });
      assert.ok(response.status >= 400);
      assert.equal(response.headers.get("access-control-allow-origin"), "quorvane://localhost");
    }
  });

  test("preflights are answered even on unknown paths and under every control", async () => {
    core.controls.failNext("/v1/", 500);
    core.controls.malformNext("/v1/");
    core.controls.hang("/v1/never");
    for (const path of ["/v1/health", "/v1/never", "/v1/nothing"]) {
      const response = await fetch(`${core.origin}${path}`, {
        method: "OPTIONS",
        headers: { Origin: "quorvane://localhost", "Access-Control-Request-Method": "GET" },
        signal: AbortSignal.timeout(2_000),
      });
      assert.equal(response.status, 204, path);
    }
    // The planned answers were kept for the requests themselves.
    assert.equal((await fetch(`${core.origin}/v1/health`)).status, 500);
    assert.equal((await fetch(`${core.origin}/v1/health`)).status, 200 /* malformed, no JSON */);
    assert.deepEqual(
      core.controls.requests.map((r) => r.method),
      ["OPTIONS", "OPTIONS", "OPTIONS", "GET", "GET"],
    );
  });
});

// A real browser decides whether the CORS answers let the page read the
// service: it sends the preflight for the page's custom headers and checks
// every header of the answer.
describe("core stand-in: CORS in Chromium", () => {
  let core;
  let browser;
  const pages = [];

  const servePage = async (host) => {
    const server = createServer((req, res) => {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end("<!doctype html><title>page</title>");
    });
    const listening = await listen(server, { host, port: 0 });
    pages.push(listening);
    return listening.origin;
  };

  // The page's own request for the health ping with a token: the three
  // authenticated headers, no credentials, no caching.
  const pageFetch = (page, url) =>
    page.evaluate(async (target) => {
      try {
        const response = await fetch(target, {
          credentials: "omit",
          cache: "no-store",
          headers: { Authorization: "Bearer t", rid: "session", "st-auth-mode": "header" },
        });
        return { status: response.status, body: await response.json() };
      } catch (error) {
        return { error: error.name };
      }
    }, url);

  before(async () => {
    core = await startCore({ port: 0 });
    browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
    });
  });
  after(async () => {
    await browser?.close();
    for (const page of pages) await page.stop();
    await core?.stop();
  });
  beforeEach(() => core.controls.reset());

  test("a loopback page reads the health answer with the authenticated headers", async () => {
    const origin = await servePage("127.0.0.1");
    const page = await browser.newPage();
    await page.goto(origin);
    await page.context().addCookies([{ name: "sid", value: "x", url: core.origin }]);

    const result = await pageFetch(page, `${core.origin}/v1/health`);
    assert.equal(result.status, 200);
    assert.equal(result.body.success, true);

    const methods = core.controls.requests.map((r) => r.method);
    assert.deepEqual(methods, ["OPTIONS", "GET"]);
    const get = core.controls.requests[1];
    assert.equal(get.headers.origin, origin);
    assert.equal(get.headers.authorization, "Bearer t");
    assert.equal("cookie" in get.headers, false);
    await page.close();
  });

  test("a loopback page reads a refusal's status", async () => {
    const origin = await servePage("127.0.0.1");
    const page = await browser.newPage();
    await page.goto(origin);
    core.controls.failNext("/v1/health", 401);
    const result = await pageFetch(page, `${core.origin}/v1/health`);
    assert.equal(result.status, 401);
    assert.equal(result.body.success, false);
    await page.close();
  });

  test("a page of another origin is refused by the browser", async () => {
    const origin = await servePage("127.0.0.2");
    const page = await browser.newPage();
    await page.goto(origin);
    page.on("console", () => {});
    const result = await pageFetch(page, `${core.origin}/v1/health`);
    assert.deepEqual(result, { error: "TypeError" });
    await page.close();
  });
});
