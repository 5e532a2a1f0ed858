// The loopback stand-in for the maker's core web service: a real HTTP server
// that answers the page's calls under "/v1" in the service's envelope, with
// CORS for the page's origins and test controls for failures and timing.
//
//   const core = await startCore({ port: 0 });
//   core.controls.failNext("/v1/health", 503);
//   ...
//   await core.stop();

import { createServer } from "node:http";

import { corsHeaders, preflightHeaders } from "../lib/cors.mjs";
import { listen } from "../lib/listen.mjs";
import { createControls } from "./controls.mjs";
import { fail } from "./reply.mjs";
import { createRouter } from "./router.mjs";
import { registerRoutes } from "./routes/index.mjs";
import { createState } from "./state.mjs";

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

function send(res, answer, headers) {
  if (res.destroyed || res.headersSent) return;
  const text = answer.raw ?? JSON.stringify(answer.body);
  const contentType = answer.contentType ?? "application/json; charset=utf-8";
  res.writeHead(answer.status, {
    ...headers,
    "Content-Type": contentType,
    "Content-Length": Buffer.byteLength(text),
  });
  res.end(text);
}

/**
 * Starts the core stand-in on `host`:`port` (0 picks a free port). With
 * `demo` the demo account is known, for `make run`. Resolves to
 * `{ origin, stop, controls, state }`; `stop` closes every socket, including
 * those of hung and delayed requests.
 */
export async function startCore({ host = "127.0.0.1", port = 0, demo = false } = {}) {
  const state = createState({ demo });
  const controls = createControls(state);
  const router = createRouter();
  registerRoutes(router, state);

  const handle = async (req, res) => {
    const body = await readBody(req);
    const url = new URL(req.url ?? "/", "http://stand-in");
    const path = url.pathname;
    controls.record({ method: req.method, url: req.url, path, headers: { ...req.headers }, body });

    // The service's answers are never to be cached: the page polls for time
    // and state, and a cached answer would feed it a stale clock.
    const origin = req.headers.origin;
    const base = { "Cache-Control": "no-store" };

    if (req.method === "OPTIONS") {
      res.writeHead(204, { ...base, ...preflightHeaders(origin) });
      res.end();
      return;
    }

    const headers = { ...base, ...corsHeaders(origin) };
    if (!(await controls.hold(path))) return;
    // The Date header is taken after any delay, from the stand-in's clock, so
    // that it agrees with the time in the body.
    headers.Date = new Date(state.now()).toUTCString();

    const planned = controls.takeAnswer(path);
    if (planned) {
      send(res, planned, headers);
      return;
    }

    const route = router.match(req.method, path);
    if (!route) {
      send(res, fail(404, `No route for ${req.method} ${path}.`), headers);
      return;
    }
    if (route.allowed) {
      headers.Allow = route.allowed.join(", ");
      send(res, fail(405, `${req.method} is not allowed on ${path}.`), headers);
      return;
    }
    const answer = await route.handler({
      method: req.method,
      path,
      params: route.params,
      query: url.searchParams,
      headers: req.headers,
      body,
      state,
    });
    send(res, answer, headers);
  };

  const server = createServer((req, res) => {
    handle(req, res).catch((error) => {
      // A fault in a route is a fault in the test set-up: show it and answer
      // like a failing service rather than leaving the request open.
      console.error("core stand-in:", error);
      send(res, fail(500, "Internal error."), {
        "Cache-Control": "no-store",
        ...corsHeaders(req.headers.origin),
      });
    });
  });
  const listening = await listen(server, { host, port });

  return {
    origin: listening.origin,
    controls: controls.api,
    state,
    stop: async () => {
      controls.stop();
      await listening.stop();
    },
  };
}
