// Test controls of the core stand-in: tests start the stand-in in their own
// process and steer it through these methods to make the service late, silent,
// failing or garbled, and read the log of what the page sent.
//
// Rules match by path prefix ("/v1/health", "/v1/device/"). They apply to the
// request that the page means to make, never to a CORS preflight: a preflight
// that failed in a test would turn a planned HTTP error into a network error.

import { createHolds, malformedAnswer, plannedAnswer } from "../lib/plans.mjs";

// The start of an answer, cut off in the middle as after a dropped connection.
const CUT_OFF_JSON = '{"success": true, "data": {"serverTime": "20';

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

/**
 * The controls over `state`. The server uses `record`, `hold` and
 * `takeAnswer` on every request and `stop` when it stops; tests use `api`.
 */
export function createControls(state) {
  const requests = [];
  const delays = new Map();
  const hangs = new Set();
  const planned = [];
  const holds = createHolds();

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
      const answer = plannedAnswer(status, body, (error) => ({ success: false, error }));
      planned.push({ pathPrefix, answer });
    },

    /**
     * The next request under `pathPrefix` gets a body that is no valid JSON:
     * `kind` "html" (an error page) or "json" (cut off), with `status`.
     */
    malformNext(pathPrefix, kind = "html", status = 200) {
      checkPrefix(pathPrefix);
      planned.push({ pathPrefix, answer: malformedAnswer(kind, status, CUT_OFF_JSON) });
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
      state.marquelleCatalog?.reset();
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
      const prefix = longestPrefix(delays.keys(), path);
      return holds.hold({
        hangs: longestPrefix(hangs, path) !== null,
        delayMs: prefix === null ? 0 : delays.get(prefix),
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
      holds.stop();
    },
  };
}
