import { describe, expect, it } from "vitest";
import {
  hasLeasePermission,
  isServerTimestamp,
  leaseDeadline,
  leaseMargin,
  validateLeaseState,
  type LeaseClock,
} from "./leaseState";
import { iso } from "./testSupport";
import type { LeaseState } from "./types";

const robot = "TSD-9651";
const t0 = Date.UTC(2026, 2, 7, 12, 0, 0);
const lease = { leaseId: "L-1", startedAt: iso(t0 - 60_000), expiresAt: iso(t0 + 600_000) };

function grant(fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    protocolVersion: 1,
    deviceId: robot,
    serverTime: iso(t0),
    accessBasis: "operator",
    canControl: true,
    canObserve: false,
    validUntil: iso(t0 + 3_000),
    lease: null,
    ...fields,
  };
}

function without(key: string): Record<string, unknown> {
  const payload = grant();
  delete payload[key];
  return payload;
}

describe("isServerTimestamp", () => {
  it.each([
    ["2026-03-07T12:00:00Z", true],
    ["2026-03-07T12:00:00.123Z", true],
    ["2026-03-07T12:00:00+00:00", false],
    ["2026-02-30T12:00:00Z", false],
    ["2026-03-07 12:00:00Z", false],
    ["2026-03-07TZ", false],
    [1_700_000_000_000, false],
  ])("%j: %s", (value, expected) => {
    expect(isServerTimestamp(value)).toBe(expected);
  });
});

describe("validateLeaseState", () => {
  it.each<[string, Record<string, unknown> | null]>([
    ["an operator control grant", grant()],
    ["validUntil exactly 5,000 ms after serverTime", grant({ validUntil: iso(t0 + 5_000) })],
    [
      "a registrar observe grant with a lease",
      grant({ accessBasis: "registrar", canControl: false, canObserve: true, lease }),
    ],
    ["a renter grant inside its lease", grant({ accessBasis: "renter", lease })],
    [
      "a renter grant starting exactly at the lease start",
      grant({
        accessBasis: "renter",
        serverTime: lease.startedAt,
        validUntil: iso(t0 - 57_000),
        lease,
      }),
    ],
    [
      "a grant without rights and validUntil null",
      grant({ canControl: false, validUntil: null, accessBasis: null }),
    ],
    ["canObserve absent", without("canObserve")],
  ])("accepts %s", (_name, payload) => {
    expect(validateLeaseState(payload, robot)).not.toBeNull();
  });

  it.each<[string, unknown]>([
    ["no object", "grant"],
    ["a list", [grant()]],
    ["protocol version 2", grant({ protocolVersion: 2 })],
    ["protocol version as a text", grant({ protocolVersion: "1" })],
    ["another robot", grant({ deviceId: "TSD-0001" })],
    ["a serverTime with an offset", grant({ serverTime: "2026-03-07T12:00:00+00:00" })],
    ["a serverTime that is no date", grant({ serverTime: "2026-13-07T12:00:00Z" })],
    ["accessBasis absent", without("accessBasis")],
    ["an unknown basis", grant({ accessBasis: "admin" })],
    ["canControl as a text", grant({ canControl: "true" })],
    ["canObserve as a number", grant({ canObserve: 1 })],
    ["observe together with control", grant({ canObserve: true, lease })],
    [
      "observe by a renter",
      grant({ accessBasis: "renter", canControl: false, canObserve: true, lease }),
    ],
    ["observe without a lease", grant({ canControl: false, canObserve: true })],
    ["lease absent", without("lease")],
    ["a lease with an empty id", grant({ lease: { ...lease, leaseId: "" } })],
    [
      "a lease that ends when it starts",
      grant({ lease: { ...lease, expiresAt: lease.startedAt } }),
    ],
    ["a lease with a bad start", grant({ lease: { ...lease, startedAt: "soon" } })],
    ["control with a null basis", grant({ accessBasis: null })],
    ["control without validUntil", grant({ validUntil: null })],
    ["validUntil equal to serverTime", grant({ validUntil: iso(t0) })],
    ["validUntil before serverTime", grant({ validUntil: iso(t0 - 1) })],
    ["validUntil 5,001 ms after serverTime", grant({ validUntil: iso(t0 + 5_001) })],
    ["a renter without a lease", grant({ accessBasis: "renter" })],
    [
      "a renter grant before its lease",
      grant({
        accessBasis: "renter",
        serverTime: iso(t0 - 60_001),
        validUntil: iso(t0 - 58_000),
        lease,
      }),
    ],
    [
      "a renter grant beyond its lease",
      grant({
        accessBasis: "renter",
        serverTime: iso(t0 + 598_000),
        validUntil: iso(t0 + 600_001),
        lease,
      }),
    ],
    ["no rights but validUntil set", grant({ canControl: false })],
    ["no rights and validUntil absent", { ...without("validUntil"), canControl: false }],
  ])("refuses %s", (_name, payload) => {
    expect(validateLeaseState(payload, robot)).toBeNull();
  });

  it("builds a fresh grant with only the known fields", () => {
    const payload = grant({
      accessBasis: "registrar",
      canControl: false,
      canObserve: true,
      lease: { ...lease, renter: "someone" },
      extra: "dropped",
    });
    expect(validateLeaseState(payload, robot)).toEqual({
      protocolVersion: 1,
      deviceId: robot,
      serverTime: iso(t0),
      accessBasis: "registrar",
      canControl: false,
      canObserve: true,
      validUntil: iso(t0 + 3_000),
      lease,
    });
  });
});

function clockAt(now: number, uncertaintyMs: number, ready = true): LeaseClock {
  return { ready, uncertaintyMs, now: () => now };
}

describe("hasLeasePermission", () => {
  const accept = (fields: Record<string, unknown> = {}) =>
    validateLeaseState(grant(fields), robot) as LeaseState;
  const renter = () => accept({ accessBasis: "renter", lease });

  it.each<[string, LeaseState, LeaseClock, boolean]>([
    ["an operator well inside the grant", accept(), clockAt(t0 + 1_000, 20), true],
    ["a clock without anchor", accept(), clockAt(t0, 20, false), false],
    ["now + u reaching validUntil", accept(), clockAt(t0 + 2_980, 20), false],
    ["now + u just short of validUntil", accept(), clockAt(t0 + 2_979, 20), true],
    [
      "a grant without rights",
      accept({ canControl: false, validUntil: null }),
      clockAt(t0, 0),
      false,
    ],
    ["a renter inside the lease", renter(), clockAt(t0, 20), true],
    [
      "a renter whose lease start is within the uncertainty",
      renter(),
      clockAt(t0 - 59_990, 20),
      false,
    ],
  ])("%s: %s", (_name, state, clock, expected) => {
    expect(hasLeasePermission(state, clock)).toBe(expected);
  });

  it("refuses a renter whose lease end is within the uncertainty", () => {
    const state = accept({
      accessBasis: "renter",
      serverTime: iso(t0 + 597_000),
      validUntil: iso(t0 + 600_000),
      lease: { ...lease, expiresAt: iso(t0 + 600_000) },
    });
    expect(hasLeasePermission(state, clockAt(t0 + 597_000, 10))).toBe(true);
    expect(
      hasLeasePermission({ ...state, validUntil: iso(t0 + 700_000) }, clockAt(t0 + 599_995, 10)),
    ).toBe(false);
  });
});

describe("leaseMargin and leaseDeadline", () => {
  it.each([
    [0, 250],
    [10, 250],
    [100, 250],
    [150, 350],
    [Number.POSITIVE_INFINITY, Number.POSITIVE_INFINITY],
  ])("uncertainty %f gives a margin of %f", (uncertaintyMs, margin) => {
    expect(leaseMargin({ uncertaintyMs })).toBe(margin);
  });

  it("places the deadline a margin before validUntil", () => {
    const state = validateLeaseState(grant(), robot) as LeaseState;
    expect(leaseDeadline(state, { uncertaintyMs: 150 })).toBe(t0 + 3_000 - 350);
    const none = validateLeaseState(grant({ canControl: false, validUntil: null }), robot);
    expect(leaseDeadline(none as LeaseState, { uncertaintyMs: 0 })).toBe(Number.NEGATIVE_INFINITY);
  });
});
