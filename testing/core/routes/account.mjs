// The account routes of the core stand-in: the operator's profile, the
// robots the account reaches, each robot's presence and the badge artwork.
// Profile and roster need the session token; presence and badges are public,
// as the page asks them without one.

import { fail, ok } from "../reply.mjs";
import { fleetOf } from "../roster.mjs";

export function accountRoutes(router, state) {
  const fleet = fleetOf(state);

  router.get("/v1/auth/profile", ({ headers }) => {
    const account = state.accountFor(headers);
    if (!account) return fail(401, "Unauthorised.");
    return ok(fleet.profileFor(account));
  });

  router.get("/v1/me/devices", ({ headers }) => {
    const account = state.accountFor(headers);
    if (!account) return fail(401, "Unauthorised.");
    return ok({ devices: fleet.rosterFor(account.subject) });
  });

  router.get("/v1/device/:id/status", ({ params }) => {
    const status = fleet.statusOf(params.id);
    return status ? ok(status) : fail(404, "Unknown device.");
  });

  router.get("/v1/marquelle/:id", ({ params }) => {
    const artwork = fleet.badge(params.id);
    return artwork ? ok({ marquelle: artwork }) : fail(404, "Unknown marquelle.");
  });
}
