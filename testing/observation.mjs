// A rental that the demo operator can watch and take over: a second account,
// the renter, leases a robot in the core stand-in, and the hub stand-in gives
// the renter's sessions control and everyone else's only observation. Used by
// the end-to-end tests and by `make run RENTER=1`.

import { unsignedToken } from "./core/state.mjs";
import { deskOf } from "./core/rentals.mjs";
import { fleetOf } from "./core/roster.mjs";
import { takeoverListeners } from "./core/routes/takeover.mjs";

const RENTER_SUBJECT = "3d9e1f7a-52c4-4b8e-a0d6-8f1e2c3b4a5d";

/** The account that rents the robot. */
export const demoRenter = Object.freeze({
  subject: RENTER_SUBJECT,
  name: "Demo Renter",
  email: "demo.renter@quorvane.test",
  token: unsignedToken({
    supertokens_id: RENTER_SUBJECT,
    name: "Demo Renter",
    email: "demo.renter@quorvane.test",
    iat: 1767225600,
    exp: 4102444800,
  }),
});

const serverOf = (services, name) => services.list.find((s) => s.name === name)?.server;

/**
 * Lets a takeover that the core stand-in confirms move the hub stand-in's
 * grants, as the service tells the real hub.
 */
export function linkTakeover(services) {
  const core = serverOf(services, "core");
  const hub = serverOf(services, "hub");
  if (!core || !hub) return;
  takeoverListeners(core.state).add((robotId, leaseId) =>
    hub.controls.observation.takeover(robotId, leaseId),
  );
}

/**
 * Rents `robotId` to `renter` from a minute ago for `minutes`: the renter's
 * account is known to the core stand-in with the lease as its only robot,
 * and the hub stand-in grants by it. Resolves to the lease
 * (`leaseId`, `startedAt`, `expiresAt`).
 */
export function startRental(services, { robotId = "TSD-9651", renter = demoRenter, minutes = 120 } = {}) {
  const core = serverOf(services, "core");
  const hub = serverOf(services, "hub");
  if (!core || !hub) throw new Error("a rental needs the core and hub stand-ins");
  core.state.accounts.set(renter.token, renter);
  fleetOf(core.state).setRoster(renter.subject, []);
  const now = core.state.now();
  const lease = {
    leaseId: `lease-watch-${now.toString(36)}`,
    startedAt: new Date(now - 60_000).toISOString(),
    expiresAt: new Date(now + minutes * 60_000).toISOString(),
  };
  deskOf(core.state).addLease(renter.subject, {
    deviceId: robotId,
    mode: "slot",
    amountEur: "0.00",
    ...lease,
  });
  hub.controls.observation.rent({ robotId, renter: renter.subject, lease });
  return lease;
}
