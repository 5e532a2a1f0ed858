// The loopback stand-in for the maker's live server: a real WHIP endpoint
// that checks the installation's token, answers each offer with a real
// WebRTC peer that receives and counts the published video (peer.mjs),
// hands out the resource's `Location` and the source's `ID`, takes the
// DELETE of a resource and records every telemetry body byte for byte.
// Controls make the next answer fail in each way the program must survive,
// or the whole server fall silent.
//
//   const live = await startLive({ port: 0 });
//   live.controls.failNext("publish", { status: 503 });
//   ...
//   await live.stop();

import { randomUUID } from "node:crypto";
import { createServer } from "node:http";

import { readBytes } from "../lib/http.mjs";
import { listen } from "../lib/listen.mjs";
import { answerPublication } from "./peer.mjs";

/** The token `make run` writes into its own live configuration. */
export const demoLiveToken = "5e1f0c3a9b7d4e2f8a6c1b3d5f7e9a0c2b4d6f8e1a3c5b7d9f0e2a4c6b8d0f1A";

export const USER = "pelkor-quorvane";
export const WHIP_PATH = "/live/pelkor/whip";
export const TELEMETRY_PATH = "/api/pelkor/telemetry";
/** Largest offer or telemetry body read. */
export const MAX_BODY_BYTES = 64 * 1024;

function plain(res, status, text = "") {
  if (res.destroyed || res.headersSent) return;
  res.writeHead(status, { "Content-Type": "text/plain; charset=utf-8" });
  res.end(text);
}

/**
 * Writes a fault: `status`, `headers` and `body` as given (no Content-Length
 * unless the headers name one), after `delayMs`; with `endless` the body
 * never ends; with `hang` nothing is answered at all.
 */
function writeFault(res, fault, defaults) {
  if (fault.hang) return;
  const send = () => {
    if (res.destroyed) return;
    const headers = { ...(fault.keepHeaders ? defaults : {}), ...(fault.headers ?? {}) };
    res.writeHead(fault.status ?? 201, headers);
    if (fault.endless) {
      const piece = Buffer.alloc(16 * 1024, 0x61);
      res.write("v=0\r\n");
      const pump = () => {
        while (!res.destroyed && res.write(piece)) {
          // Until the socket's buffer is full.
        }
        if (!res.destroyed) res.once("drain", pump);
      };
      pump();
      return;
    }
    res.end(fault.body ?? "");
  };
  if (fault.delayMs) setTimeout(send, fault.delayMs);
  else send();
}

/**
 * Starts the live server on `host`:`port` (0 picks a free port), accepting
 * `token` as the password of user "pelkor-quorvane". Resolves to
 * `{ origin, stop, controls, received }`.
 */
export async function startLive({ host = "127.0.0.1", port = 0, token = demoLiveToken } = {}) {
  const expected = `Basic ${Buffer.from(`${USER}:${token}`).toString("base64")}`;
  const publications = new Map();
  const received = {
    /** Every request: { method, path, authorized, at } (`at`: when it arrived, Date.now()). */
    requests: [],
    /** Every accepted publication: { resource, sourceId, offer, publication }. */
    publications: [],
    /** Resource ids deleted, in order. */
    deletes: [],
    /** Telemetry bodies exactly as received. */
    telemetry: [],
  };
  const faults = { publish: [], close: [], telemetry: [] };
  // While silent, every request is taken and left without an answer, as by a
  // server that accepts connections and has stopped working behind them.
  let silent = false;

  const handle = async (req, res) => {
    const url = new URL(req.url, "http://live.invalid");
    const path = url.pathname;
    const authorized = req.headers.authorization === expected;
    received.requests.push({ method: req.method, path, authorized, at: Date.now() });
    if (silent) return;

    let kind = null;
    if (req.method === "POST" && path === WHIP_PATH) kind = "publish";
    else if (req.method === "DELETE" && path.startsWith(`${WHIP_PATH}/`)) kind = "close";
    else if (req.method === "POST" && path === TELEMETRY_PATH) kind = "telemetry";
    const body = await readBytes(req, { maxBytes: MAX_BODY_BYTES });
    if (kind === null) return plain(res, 404, "Not found.\n");
    if (!authorized) {
      res.setHeader("WWW-Authenticate", 'Basic realm="pelkor"');
      return plain(res, 401, "Unauthorized.\n");
    }
    if (body === null) return plain(res, 413, "Too large.\n");
    const fault = faults[kind].shift();

    if (kind === "telemetry") {
      received.telemetry.push({ bytes: body, text: body.toString("utf8") });
      if (fault) return writeFault(res, fault, {});
      res.writeHead(204);
      return res.end();
    }
    if (kind === "close") {
      const resource = path.slice(WHIP_PATH.length + 1);
      received.deletes.push(resource);
      const entry = publications.get(resource);
      publications.delete(resource);
      await entry?.publication.close();
      if (fault) return writeFault(res, fault, {});
      return plain(res, entry ? 200 : 404);
    }

    if ((req.headers["content-type"] ?? "") !== "application/sdp")
      return plain(res, 415, "Unsupported media type.\n");
    const offer = body.toString("utf8");
    let publication;
    try {
      publication = await answerPublication(offer);
    } catch (error) {
      return plain(res, 400, `Bad offer: ${error.message}\n`);
    }
    const resource = randomUUID();
    const sourceId = randomUUID();
    const entry = { resource, sourceId, offer, publication };
    publications.set(resource, entry);
    received.publications.push(entry);
    const headers = {
      Location: `${WHIP_PATH}/${resource}`,
      ID: sourceId,
      "Content-Type": "application/sdp",
    };
    if (fault) return writeFault(res, { body: publication.answer, ...fault }, headers);
    res.writeHead(201, { ...headers, "Content-Length": Buffer.byteLength(publication.answer) });
    res.end(publication.answer);
  };

  const server = createServer((req, res) => {
    handle(req, res).catch((error) => {
      console.error("live stand-in:", error);
      plain(res, 500);
    });
  });
  const { origin, stop: stopServer } = await listen(server, { host, port });

  const controls = {
    /**
     * Makes the next request of `kind` ("publish", "close", "telemetry")
     * answer with `fault` ({ status, headers, body, delayMs, endless, hang,
     * keepHeaders }) instead; a publish still creates its peer first.
     */
    failNext(kind, fault) {
      faults[kind].push(fault);
    },
    /**
     * With `on`, takes every following request and never answers it (the
     * connection stays open until the client gives up or the server stops).
     */
    silence(on = true) {
      silent = on;
    },
    /**
     * Ends the server's peer of publication `resource` without a word to the
     * publisher, as a server that went down would: the publication stays
     * listed, so its later DELETE is still answered. Resolves with the
     * `Date.now()` of the last packet the peer sent (null without one).
     */
    async kill(resource) {
      const publication = publications.get(resource)?.publication;
      const lastSentAt = publication?.lastSentAt ?? null;
      await publication?.close();
      return lastSentAt;
    },
    /** The publications not deleted yet. */
    open: () => [...publications.values()],
  };

  return {
    origin,
    controls,
    received,
    async stop() {
      for (const entry of publications.values()) await entry.publication.close();
      publications.clear();
      await stopServer();
    },
  };
}
