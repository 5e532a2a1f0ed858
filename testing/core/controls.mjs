// Test controls of the core stand-in: tests start the stand-in in their own
// process and steer it through these methods to make the service late, silent,
// failing or garbled, and read the log of what the page sent.
//
// Rules match by path prefix ("/v1/health", "/v1/device/"). They apply to the
// request that the page means to make, never to a CORS preflight: a preflight
// that failed in a test would turn a planned HTTP error into a network error.

import { STATUS_CODES } from "node:http";

const MALFORMED = {
  // What a proxy in front of the service answers when the service is away.
  html: {
    contentType: "text/html; charset=utf-8",
    raw: "<!doctype html>\n<html><head><title>Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>\n",
  },
  // An answer cut off in the middle, as after a dropped connection.
  json: {
    contentType: "application/json; charset=utf-8",
    raw: '{"success": true, "data": {"serverTime": "20',
  },
};

function longestPrefix(prefixes, path) {
  let best = null;
  for (const prefix of prefixes) {
    if (path.startsWith(prefix) && (best === null || prefix.length > best.length)) best = prefix;
  }
  return best;
}

function checkPrefix(prefix) {
  if (typeof prefix !== "string") throw new TypeError(`path prefix must be a string: ${prefix}`);
}

function checkStatus(status) {
  if (!Number.isInteger(status) || status < 200 || status > 599) {
    throw new RangeError(`status must be an integer from 200 to 599: ${status}`);
  }
}

/**
 * The controls over `state`. The server uses `record`, `hold` and
 * `takeAnswer` on every request and `stop` when it stops; tests use `api`.
 */
export function createControls(state) {
  const requests = [];
  const delays = new Map();
  const hangs = new Set();
  const planned = [];
  const timers = new Set();
  let stopped = false;

  const api = {
    /** Server time becomes real time plus `ms` (negative runs behind). */
    setClockOffset(ms) {
      state.setClockOffset(ms);
    },

    /** Every request under `pathPrefix` is answered `ms` late; 0 ends the delay. */
    delay(pathPrefix, ms) {
      checkPrefix(pathPrefix);
      if (!Number.isFinite(ms) || ms < 0) throw new RangeError(`delay must be 0 or more: ${ms}`);
      if (ms === 0) delays.delete(pathPrefix);
      else delays.set(pathPrefix, ms);
    },

    /** Every request under `pathPrefix` goes unanswered until the stand-in stops. */
    hang(pathPrefix) {
      checkPrefix(pathPrefix);
      hangs.add(pathPrefix);
    },

    /**
     * The next request under `pathPrefix` gets `status` and `body`: an object
     * is sent as JSON, a string as it is (text/plain), and without a body the
     * envelope of a refusal. Several planned answers are used in order.
     */
    failNext(pathPrefix, status, body) {
      checkPrefix(pathPrefix);
      checkStatus(status);
      let answer;
      if (body === undefined) {
        answer = { status, body: { success: false, error: STATUS_CODES[status] ?? "Failure" } };
      } else if (typeof body === "string") {
        answer = { status, raw: body, contentType: "text/plain; charset=utf-8" };
      } else {
        answer = { status, body };
      }
      planned.push({ pathPrefix, answer });
    },

    /**
     * The next request under `pathPrefix` gets a body that is no valid JSON:
     * `kind` "html" (an error page) or "json" (cut off), with `status`.
     */
    malformNext(pathPrefix, kind = "html", status = 200) {
      checkPrefix(pathPrefix);
      checkStatus(status);
      const malformed = MALFORMED[kind];
      if (!malformed) throw new RangeError(`malformed kind must be "html" or "json": ${kind}`);
      planned.push({ pathPrefix, answer: { status, ...malformed } });
    },

    /**
     * Every request received, in order, preflights included: `method`, `url`
     * (path and query), `path`, `headers` (names in lower case) and `body`
     * (text, empty without one).
     */
    get requests() {
      return requests;
    },

    /**
     * Forgets the clock offset, the delays, hangs and planned answers and
     * empties the request log. Requests already held stay held.
     */
    reset() {
      state.reset();
      delays.clear();
      hangs.clear();
      planned.length = 0;
      requests.length = 0;
    },
  };

  return {
    api,

    record(entry) {
      requests.push(entry);
    },

    /**
     * Waits as the rules for `path` say. Resolves true when the request is to
     * be answered; false when it hangs. A delay cut short by `stop` never
     * resolves; its socket is destroyed with the server.
     */
    hold(path) {
      if (stopped || longestPrefix(hangs, path) !== null) return Promise.resolve(false);
      const prefix = longestPrefix(delays.keys(), path);
      if (prefix === null) return Promise.resolve(true);
      return new Promise((resolve) => {
        const timer = setTimeout(() => {
          timers.delete(timer);
          resolve(!stopped);
        }, delays.get(prefix));
        timers.add(timer);
      });
    },

    /** The first planned answer for `path`, taken out of the plan, or null. */
    takeAnswer(path) {
      const index = planned.findIndex((p) => path.startsWith(p.pathPrefix));
      if (index < 0) return null;
      const [{ answer }] = planned.splice(index, 1);
      return answer;
    },

    stop() {
      stopped = true;
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    },
  };
}
