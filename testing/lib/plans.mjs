// What the HTTP stand-ins' test controls share: the answers a test plans
// (a failure, a garbled body) and the holding of requests that a test has
// made late or silent, which `stop` must cut short so that no timer outlives
// the stand-in.

import { STATUS_CODES } from "node:http";

// What a proxy in front of a service answers when the service is away.
const BAD_GATEWAY_PAGE =
  "<!doctype html>\n<html><head><title>Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>\n";

function checkStatus(status) {
  if (!Number.isInteger(status) || status < 200 || status > 599) {
    throw new RangeError(`status must be an integer from 200 to 599: ${status}`);
  }
}

/**
 * The answer a test plans with `status` and `body`: an object is sent as
 * JSON, a string as it is (text/plain), and without a body the service's
 * refusal, which `refusal(text)` builds from the status text.
 */
export function plannedAnswer(status, body, refusal) {
  checkStatus(status);
  if (body === undefined) return { status, body: refusal(STATUS_CODES[status] ?? "Failure") };
  if (typeof body === "string")
    return { status, raw: body, contentType: "text/plain; charset=utf-8" };
  return { status, body };
}

/**
 * The answer a test plans with a body that is no valid JSON, with `status`:
 * `kind` "html" is a proxy's error page, "json" is `cutOffJson`, the start of
 * one of the service's answers cut off in the middle, as after a dropped
 * connection.
 */
export function malformedAnswer(kind, status, cutOffJson) {
  checkStatus(status);
  if (kind === "html") {
    return { status, contentType: "text/html; charset=utf-8", raw: BAD_GATEWAY_PAGE };
  }
  if (kind === "json") {
    return { status, contentType: "application/json; charset=utf-8", raw: cutOffJson };
  }
  throw new RangeError(`malformed kind must be "html" or "json": ${kind}`);
}

/** Holds requests as the controls' hang and delay rules say, until `stop`. */
export function createHolds() {
  const timers = new Set();
  let stopped = false;
  return {
    /**
     * Resolves true when the request is to be answered (at once, or after
     * `delayMs` when that is above 0) and false when it `hangs`. A delay cut
     * short by `stop` never resolves; its socket is destroyed with the server.
     */
    hold({ hangs = false, delayMs = 0 }) {
      if (stopped || hangs) return Promise.resolve(false);
      if (!(delayMs > 0)) return Promise.resolve(true);
      return new Promise((resolve) => {
        const timer = setTimeout(() => {
          timers.delete(timer);
          resolve(!stopped);
        }, delayMs);
        timers.add(timer);
      });
    },

    stop() {
      stopped = true;
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    },
  };
}
