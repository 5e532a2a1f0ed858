// The loopback stand-in for the maker's core web service: a real HTTP server
// that answers the page's calls under "/v1" in the service's envelope, with
// CORS for the page's origins and test controls for failures and timing.
//
//   const core = await startCore({ port: 0 });
//   core.controls.failNext("/v1/health", 503);
//   ...
//   await core.stop();

import {
  answerHeaders,
  answerPreflight,
  createStandInServer,
  readBody,
  sendAnswer,
} from "../lib/http.mjs";
import { listen } from "../lib/listen.mjs";
import { createControls } from "./controls.mjs";
import { fail } from "./reply.mjs";
import { createRouter } from "./router.mjs";
import { registerRoutes } from "./routes/index.mjs";
import { createState } from "./state.mjs";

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

    if (req.method === "OPTIONS") {
      answerPreflight(res, req.headers.origin);
      return;
    }

    const headers = answerHeaders(req.headers.origin);
    if (!(await controls.hold(path))) return;
    // The Date header is taken after any delay, from the stand-in's clock, so
    // that it agrees with the time in the body.
    headers.Date = new Date(state.now()).toUTCString();

    const planned = controls.takeAnswer(path);
    if (planned) {
      sendAnswer(res, planned, headers);
      return;
    }

    const route = router.match(req.method, path);
    if (!route) {
      sendAnswer(res, fail(404, `No route for ${req.method} ${path}.`), headers);
      return;
    }
    if (route.allowed) {
      headers.Allow = route.allowed.join(", ");
      sendAnswer(res, fail(405, `${req.method} is not allowed on ${path}.`), headers);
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
    sendAnswer(res, answer, headers);
  };

  const server = createStandInServer("core", handle, fail(500, "Internal error."));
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
