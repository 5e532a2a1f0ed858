// The loopback stand-in for the maker's workshop service: a real HTTP server
// that keeps each robot's control setup with a revision and answers the
// page's "/api/device/<id>/control-quorvane" reads and saves, with CORS for
// the page's origins and test controls for failures and timing.
//
//   const workshop = await startWorkshop({ port: 0 });
//   workshop.controls.failNext(503);
//   ...
//   await workshop.stop();
//
// A save names the revision it was edited from (`base_revision`); one that
// does not match the stored revision is refused with 409 and the stored
// setup, so a client never overwrites a setup it has not seen.

import { demoAccount } from "../core/state.mjs";
import {
  answerHeaders,
  answerPreflight,
  createStandInServer,
  readBody,
  sendAnswer,
} from "../lib/http.mjs";
import { listen } from "../lib/listen.mjs";
import { subjectOf, verifyToken } from "../lib/token.mjs";
import { demoRobots } from "../hub/roster.mjs";
import { createControls } from "./controls.mjs";
import { configProblem, createSetups } from "./setups.mjs";

/** Largest save body read, in bytes; a setup of 32 shortcuts is far below it. */
export const MAX_BODY_BYTES = 64 * 1024;

const SETUP_PATH = /^\/api\/device\/([^/]+)\/control-quorvane$/;
const METHODS = ["GET", "PUT"];

function fail(status, message, extra = {}) {
  return { status, body: { success: false, error: { message }, ...extra } };
}

function ok(fields) {
  return { status: 200, body: { success: true, ...fields } };
}

function robotIdOf(path) {
  const match = SETUP_PATH.exec(path);
  if (!match) return null;
  try {
    return decodeURIComponent(match[1]);
  } catch {
    return null;
  }
}

/** The subject of the request's session token, or null. */
function callerOf(headers, { demo }) {
  const match = /^Bearer (.+)$/.exec(headers.authorization ?? "");
  if (!match) return null;
  if (demo && match[1] === demoAccount.token) return demoAccount.subject;
  const claims = verifyToken(match[1]);
  return claims && subjectOf(claims);
}

function parseSave(text) {
  let body;
  try {
    body = JSON.parse(text);
  } catch {
    return { problem: "the body is not JSON" };
  }
  if (typeof body !== "object" || body === null || Array.isArray(body)) {
    return { problem: "the body is not an object" };
  }
  const base = body.base_revision;
  if (!Number.isSafeInteger(base) || base < 0) {
    return { problem: "base_revision must be a whole number of 0 or more" };
  }
  const problem = configProblem(body.config);
  return problem === null ? { base, config: body.config } : { problem };
}

function answerSetup(setups, method, robotId, bodyText) {
  const record = setups.robot(robotId);
  if (!record) return fail(404, `No Control Quorvane setup service for ${robotId}.`);
  if (record.forbidden) {
    return fail(403, "Only the Tessirod operator or its active renter can open this setup.");
  }
  if (method === "GET") {
    return ok({
      control_quorvane: setups.document(robotId),
      can_edit: record.canEdit,
      board_preset: record.boardPreset,
      profiles: record.profiles,
    });
  }

  if (bodyText === null) return fail(413, "The setup is too large.");
  const save = parseSave(bodyText);
  if (save.problem) return fail(400, `Rejected setup: ${save.problem}.`);
  if (!record.canEdit) return fail(403, `This account may not change the setup of ${robotId}.`);
  const current = setups.revision(robotId);
  if (save.base !== current) {
    return fail(409, `Revision ${current} was saved after revision ${save.base}.`, {
      control_quorvane: setups.document(robotId),
    });
  }
  return ok({ control_quorvane: setups.store(robotId, save.config) });
}

/**
 * Starts the workshop stand-in on `host`:`port` (0 picks a free port). It
 * admits the sign-in stand-in's tokens (and the demo account's with `demo`);
 * `robots` ({ id, boardPreset }) replaces the hub's demo roster. With `demo`
 * every robot starts with a setup that drives it at once. Resolves to
 * `{ origin, stop, controls }`; `stop` closes every socket, including those
 * of hung and delayed requests.
 */
export async function startWorkshop({
  host = "127.0.0.1",
  port = 0,
  demo = false,
  robots = demoRobots,
} = {}) {
  const setups = createSetups({ robots, demo });
  const controls = createControls(setups);

  const handle = async (req, res) => {
    const body = await readBody(req, { maxBytes: MAX_BODY_BYTES });
    const url = new URL(req.url ?? "/", "http://stand-in");
    const path = url.pathname;
    const method = req.method ?? "GET";
    controls.record({
      method,
      url: req.url,
      path,
      headers: { ...req.headers },
      body: body ?? "",
    });

    if (method === "OPTIONS") {
      answerPreflight(res, req.headers.origin);
      return;
    }
    const headers = answerHeaders(req.headers.origin);
    if (!(await controls.hold(method, path))) return;

    const planned = controls.takeAnswer(method, path);
    if (planned) {
      sendAnswer(res, planned, headers);
      return;
    }
    const robotId = robotIdOf(path);
    if (robotId === null) {
      sendAnswer(res, fail(404, `No route for ${method} ${path}.`), headers);
      return;
    }
    if (!METHODS.includes(method)) {
      sendAnswer(res, fail(405, `${method} is not allowed on ${path}.`), {
        ...headers,
        Allow: METHODS.join(", "),
      });
      return;
    }
    // Only the token says who asks; a missing, forged or expired one gets
    // nothing, not even whether the robot exists.
    if (callerOf(req.headers, { demo }) === null) {
      sendAnswer(res, fail(401, "The session token is missing, invalid or expired."), headers);
      return;
    }
    sendAnswer(res, answerSetup(setups, method, robotId, body), headers);
  };

  const server = createStandInServer("workshop", handle, fail(500, "Internal error."));
  const listening = await listen(server, { host, port });

  return {
    origin: listening.origin,
    controls: controls.api,
    stop: async () => {
      controls.stop();
      await listening.stop();
    },
  };
}
