// The request and answer plumbing that the stand-ins' HTTP servers share:
// reading a body, writing an answer record, answering a CORS preflight, and a
// server that turns a fault in its handler into an answer instead of a
// request left open.

import { createServer } from "node:http";

import { corsHeaders, preflightHeaders } from "./cors.mjs";

/**
 * The request body as text. With `maxBytes` a larger body resolves to null;
 * the rest of it is still drained, so the client gets the answer rather than
 * a reset connection.
 */
export async function readBody(req, { maxBytes = Infinity } = {}) {
  const bytes = await readBytes(req, { maxBytes });
  return bytes === null ? null : bytes.toString("utf8");
}

/** The request body as bytes, exactly as sent; null past `maxBytes`, as `readBody`. */
export function readBytes(req, { maxBytes = Infinity } = {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size <= maxBytes) chunks.push(chunk);
    });
    req.on("end", () => resolve(size > maxBytes ? null : Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

/**
 * Headers of every answer to a request from `origin`. The services' answers
 * are never to be cached: the page polls for time and state, and a cached
 * answer would feed it a stale clock, an old redirect or an old token.
 */
export function answerHeaders(origin) {
  return { "Cache-Control": "no-store", ...corsHeaders(origin) };
}

/** Answers a CORS preflight from `origin`. */
export function answerPreflight(res, origin) {
  res.writeHead(204, { "Cache-Control": "no-store", ...preflightHeaders(origin) });
  res.end();
}

/**
 * Writes `answer` ({ status, body } sent as JSON, or { status, raw,
 * contentType } sent as it is) with `headers`, unless the client has gone or
 * an answer has already been written.
 */
export function sendAnswer(res, answer, headers) {
  if (res.destroyed || res.headersSent) return;
  const text = answer.raw ?? JSON.stringify(answer.body);
  res.writeHead(answer.status, {
    ...headers,
    "Content-Type": answer.contentType ?? "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
  });
  res.end(text);
}

/**
 * An HTTP server that runs `handle(req, res)` for every request. A fault in
 * the handler is a fault in the test set-up: it is shown on the console under
 * `name` and answered with `internalError` like a failing service, rather
 * than leaving the request open.
 */
export function createStandInServer(name, handle, internalError) {
  return createServer((req, res) => {
    handle(req, res).catch((error) => {
      console.error(`${name} stand-in:`, error);
      sendAnswer(res, internalError, answerHeaders(req.headers.origin));
    });
  });
}
