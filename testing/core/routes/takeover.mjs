// The takeover route of the core stand-in: an operator or registrar of a
// robot ends the running rental of it to take control. The service decides
// alone whether that is allowed: the page's own test of the key is only a
// convenience. A confirmed end is passed to whoever listens (the hub, which
// then moves the control grant), as the service tells the real hub.

import { fail, ok } from "../reply.mjs";
import { deskOf } from "../rentals.mjs";
import { fleetOf } from "../roster.mjs";
import { parseJson } from "./rentals.mjs";

const listeners = new WeakMap();

/** The callbacks `(deviceId, leaseId)` told of every confirmed takeover of `state`'s service. */
export function takeoverListeners(state) {
  let set = listeners.get(state);
  if (!set) {
    set = new Set();
    listeners.set(state, set);
  }
  return set;
}

/** Roles that may end another account's rental of a robot. */
const TAKEOVER_ROLES = new Set(["operator", "registrar"]);

export function takeoverRoutes(router, state) {
  const desk = deskOf(state);
  const fleet = fleetOf(state);

  router.post("/v1/device/:id/takeover", ({ params, headers, body }) => {
    const account = state.accountFor(headers);
    if (!account) return fail(401, "Unauthorised.");
    const request = parseJson(body);
    if (typeof request?.leaseId !== "string" || request.leaseId === "") {
      return fail(400, "The body must name the lease: {\"leaseId\": \"...\"}.");
    }
    const row = fleet
      .rosterFor(account.subject)
      .find((r) => (r.tessirod_id ?? r.id) === params.id);
    const roles = Array.isArray(row?.roles) ? row.roles : [];
    if (!roles.some((role) => TAKEOVER_ROLES.has(role))) {
      return fail(403, "Only the robot's operators may take over its rentals.");
    }
    const endedAt = desk.endLease(params.id, request.leaseId);
    if (endedAt === null) return fail(409, "That rental is not running.");
    for (const listener of takeoverListeners(state)) listener(params.id, request.leaseId);
    return ok({ deviceId: params.id, leaseId: request.leaseId, status: "completed", endedAt });
  });
}
