// Lease grants as the hub issues them over `lease_state`. A grant is valid for
// at most five seconds of the hub's clock, so the hub renews it well before it
// runs out; the deliberately broken grants below let tests check that the page
// refuses what it must refuse.

/** The longest a grant may run past its `serverTime`. */
export const MAX_GRANT_MS = 5000;

/** Operators may control any robot of their roster and need no rental. */
export const operatorAccess = Object.freeze({
  accessBasis: "operator",
  canControl: true,
  canObserve: false,
  lease: null,
});

/** A hub timestamp: UTC, millisecond precision, ending in "Z". */
export function hubTime(ms) {
  return new Date(ms).toISOString();
}

/**
 * The grant for `robotId` issued at `serverTimeMs`, running `durationMs`,
 * with the rights of `access`. A grant without any right carries no end.
 * Fields in the order of the wire format.
 */
export function makeGrant({
  robotId,
  serverTimeMs,
  durationMs = MAX_GRANT_MS,
  access = operatorAccess,
}) {
  const rights = access.canControl || access.canObserve;
  return {
    protocolVersion: 1,
    deviceId: robotId,
    serverTime: hubTime(serverTimeMs),
    accessBasis: access.accessBasis,
    canControl: access.canControl,
    canObserve: access.canObserve,
    validUntil: rights ? hubTime(serverTimeMs + durationMs) : null,
    lease: access.lease ? { ...access.lease } : null,
  };
}

/** A grant that runs one millisecond longer than any grant may. */
export function badGrant(args) {
  const grant = makeGrant(args);
  return { ...grant, validUntil: hubTime(args.serverTimeMs + MAX_GRANT_MS + 1) };
}

/** A well-formed grant for a robot other than `robotId`. */
export function foreignGrant(args) {
  return { ...makeGrant(args), deviceId: args.robotId === "TSD-0000" ? "TSD-0001" : "TSD-0000" };
}

/**
 * A well-formed grant issued one second before `lastServerTimeMs`: a grant
 * that goes back in time, as a replayed or reordered message would.
 */
export function olderGrant({ lastServerTimeMs, ...args }) {
  return makeGrant({ ...args, serverTimeMs: lastServerTimeMs - 1000 });
}

/**
 * True while `grant` lets its holder control the robot at `nowMs` of the
 * hub's clock.
 */
export function grantAllowsControl(grant, nowMs) {
  return Boolean(grant?.canControl && grant.validUntil && nowMs < Date.parse(grant.validUntil));
}
