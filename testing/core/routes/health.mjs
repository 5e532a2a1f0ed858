// GET /v1/health: the service's time, which the page's server clock anchors
// on. The stamp is ISO 8601 in UTC with milliseconds, the form every other
// time field of the service uses.

import { ok } from "../reply.mjs";

export function healthRoutes(router, state) {
  router.get("/v1/health", () => ok({ serverTime: new Date(state.now()).toISOString() }));
}
