// The rental routes of the core stand-in: the account's leases, a robot's
// photo and week schedule, and the booking of a free slot. Leases and
// bookings need the session token; the schedule answers without one, as
// the page shows it before sign-in. Week answers and the leases answer carry
// the server time, which the page's clock anchors on.

import { fail, ok } from "../reply.mjs";
import { deskOf, isWeekKey } from "../rentals.mjs";

/** The JSON value of a request body, or undefined when it is none. */
export function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function rentalRoutes(router, state) {
  const desk = deskOf(state);
  const serverTime = () => new Date(state.now()).toISOString();

  router.get("/v1/me/leasing", ({ headers }) => {
    const account = state.accountFor(headers);
    if (!account) return fail(401, "Unauthorised.");
    return ok({ serverTime: serverTime(), leases: desk.agreementsOf(account.subject) });
  });

  router.get("/v1/device/:id/schedule", ({ params, query }) => {
    const device = desk.device(params.id);
    if (!device) return fail(404, "Unknown device.");
    if (!query.has("week")) return ok({ deviceId: device.id, image: device.image });
    const week = query.get("week");
    if (!isWeekKey(week)) return fail(400, "week must be the date of a Monday (YYYY-MM-DD).");
    return ok({
      deviceId: device.id,
      allowLeasing: device.allowLeasing,
      serverTime: serverTime(),
      slots: desk.weekSlots(device.id, week),
    });
  });

  router.post("/v1/device/:id/schedule/book", ({ params, headers, body }) => {
    const account = state.accountFor(headers);
    if (!account) return fail(401, "Unauthorised.");
    const request = parseJson(body);
    if (typeof request !== "object" || request === null || Array.isArray(request)) {
      return fail(400, "The body must be a JSON object.");
    }
    const result = desk.book(account, params.id, request);
    if (result.error) return fail(result.status, result.error);
    return ok({ intent: result.intent }, result.status);
  });
}
