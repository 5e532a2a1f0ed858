// Test controls of the workshop stand-in: tests start it in their own process
// and steer it through these methods to make it late, silent, failing or
// garbled, to change who may edit or open a robot's setup, to save as another
// client would, and to read the log of what the page sent.
//
// Planned answers and timing rules match a request by path prefix (by default
// every "/api/" path) and, when given, by method. They never apply to a CORS
// preflight: a preflight that failed in a test would turn a planned HTTP
// error into a network error.

import { STATUS_CODES } from "node:http";

import { configProblem } from "./setups.mjs";

const API = "/api/";

const MALFORMED = {
  // What a proxy in front of the service answers when the service is away.
  html: {
    contentType: "text/html; charset=utf-8",
    raw: "<!doctype html>\n<html><head><title>Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>\n",
  },
  // An answer cut off in the middle, as after a dropped connection.
  json: {
    contentType: "application/json; charset=utf-8",
    raw: '{"success": true, "control_quorvane": {"revision": ',
  },
};

function checkStatus(status) {
  if (!Number.isInteger(status) || status < 200 || status > 599) {
    throw new RangeError(`status must be an integer from 200 to 599: ${status}`);
  }
}

function checkMatch({ path = API, method } = {}) {
  if (typeof path !== "string") throw new TypeError(`path prefix must be a string: ${path}`);
  if (method !== undefined && typeof method !== "string") {
    throw new TypeError(`method must be a string: ${method}`);
  }
  return { path, method: method?.toUpperCase() };
}

function matches(rule, method, path) {
  return path.startsWith(rule.path) && (rule.method === undefined || rule.method === method);
}

function knownRobot(setups, id) {
  const record = setups.robot(id);
  if (!record) throw new RangeError(`the workshop stand-in knows no robot ${id}`);
  return record;
}

/**
 * The controls over `setups`. The server uses `record`, `hold` and
 * `takeAnswer` on every request and `stop` when it stops; tests use `api`.
 */
export function createControls(setups) {
  const requests = [];
  const planned = [];
  const delays = [];
  const hangs = [];
  const timers = new Set();
  let stopped = false;

  const api = {
    /**
     * The next matching request gets `status` and `body`: an object is sent
     * as JSON, a string as it is (text/plain), and without a body a refusal
     * with the status text as its message. Several plans are used in order.
     */
    failNext(status, body, match) {
      checkStatus(status);
      let answer;
      if (body === undefined) {
        answer = {
          status,
          body: { success: false, error: { message: STATUS_CODES[status] ?? "Failure" } },
        };
      } else if (typeof body === "string") {
        answer = { status, raw: body, contentType: "text/plain; charset=utf-8" };
      } else {
        answer = { status, body };
      }
      planned.push({ ...checkMatch(match), answer });
    },

    /** The next matching request gets a body that is no valid JSON: "html" or cut-off "json". */
    malformNext(kind = "html", status = 200, match) {
      checkStatus(status);
      const malformed = MALFORMED[kind];
      if (!malformed) throw new RangeError(`malformed kind must be "html" or "json": ${kind}`);
      planned.push({ ...checkMatch(match), answer: { status, ...malformed } });
    },

    /** Every matching request is answered `ms` late; 0 ends the delay. */
    delay(ms, match) {
      if (!Number.isFinite(ms) || ms < 0) throw new RangeError(`delay must be 0 or more: ${ms}`);
      const rule = checkMatch(match);
      const index = delays.findIndex((d) => d.path === rule.path && d.method === rule.method);
      if (index >= 0) delays.splice(index, 1);
      if (ms > 0) delays.push({ ...rule, ms });
    },

    /** Every matching request goes unanswered until the stand-in stops. */
    hang(match) {
      hangs.push(checkMatch(match));
    },

    /** Whether the signed-in user may save the robot's setup (`can_edit`). */
    setCanEdit(robotId, canEdit) {
      knownRobot(setups, robotId).canEdit = Boolean(canEdit);
    },

    /** Refuses (403) or allows every request for the robot's setup. */
    setForbidden(robotId, forbidden) {
      knownRobot(setups, robotId).forbidden = Boolean(forbidden);
    },

    /** The robot's stored setup document, or null when nothing is stored. */
    setupOf(robotId) {
      knownRobot(setups, robotId);
      return setups.document(robotId);
    },

    /** Saves `config` as another client would, as the next revision; returns the document. */
    saveAsAnotherClient(robotId, config) {
      knownRobot(setups, robotId);
      const problem = configProblem(config);
      if (problem !== null) throw new TypeError(`not a setup the service would store: ${problem}`);
      return setups.store(robotId, config);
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
     * Back to the first setups and rights, no plans, delays or hangs, and an
     * empty request log. Requests already held stay held.
     */
    reset() {
      setups.reset();
      planned.length = 0;
      delays.length = 0;
      hangs.length = 0;
      requests.length = 0;
    },
  };

  return {
    api,

    record(entry) {
      requests.push(entry);
    },

    /**
     * Waits as the rules for the request say. Resolves true when it is to be
     * answered, false when it hangs. A delay cut short by `stop` never
     * resolves; its socket is destroyed with the server.
     */
    hold(method, path) {
      if (stopped || hangs.some((rule) => matches(rule, method, path))) {
        return Promise.resolve(false);
      }
      const delay = delays.find((rule) => matches(rule, method, path));
      if (!delay) return Promise.resolve(true);
      return new Promise((resolve) => {
        const timer = setTimeout(() => {
          timers.delete(timer);
          resolve(!stopped);
        }, delay.ms);
        timers.add(timer);
      });
    },

    /** The first planned answer for the request, taken out of the plan, or null. */
    takeAnswer(method, path) {
      const index = planned.findIndex((rule) => matches(rule, method, path));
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
