// Test controls of the workshop stand-in: tests start it in their own process
// and steer it through these methods to make it late, silent, failing or
// garbled, to change who may edit or open a robot's setup, to save as another
// client would, and to read the log of what the page sent.
//
// Planned answers and timing rules match a request by path prefix (by default
// every "/api/" path) and, when given, by method. They never apply to a CORS
// preflight: a preflight that failed in a test would turn a planned HTTP
// error into a network error.

import { createHolds, malformedAnswer, plannedAnswer } from "../lib/plans.mjs";
import { configProblem } from "./setups.mjs";

const API = "/api/";

// The start of an answer, cut off in the middle as after a dropped connection.
const CUT_OFF_JSON = '{"success": true, "control_quorvane": {"revision": ';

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
  const holds = createHolds();

  const api = {
    /**
     * The next matching request gets `status` and `body`: an object is sent
     * as JSON, a string as it is (text/plain), and without a body a refusal
     * with the status text as its message. Several plans are used in order.
     */
    failNext(status, body, match) {
      const answer = plannedAnswer(status, body, (message) => ({
        success: false,
        error: { message },
      }));
      planned.push({ ...checkMatch(match), answer });
    },

    /** The next matching request gets a body that is no valid JSON: "html" or cut-off "json". */
    malformNext(kind = "html", status = 200, match) {
      const answer = malformedAnswer(kind, status, CUT_OFF_JSON);
      planned.push({ ...checkMatch(match), answer });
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
      return holds.hold({
        hangs: hangs.some((rule) => matches(rule, method, path)),
        delayMs: delays.find((rule) => matches(rule, method, path))?.ms ?? 0,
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
      holds.stop();
    },
  };
}
