import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { badGrant, foreignGrant, grantAllowsControl, makeGrant, olderGrant } from "./grants.mjs";
import { GRANT_KEYS } from "./harness.mjs";

const T0 = Date.parse("2026-03-01T10:00:00.000Z");
const rental = {
  leaseId: "lease-7",
  startedAt: "2026-03-01T09:00:00.000Z",
  expiresAt: "2026-03-01T11:00:00.000Z",
};

describe("makeGrant", () => {
  const cases = [
    {
      name: "an operator may control without a rental",
      access: { accessBasis: "operator", canControl: true, canObserve: false, lease: null },
      validUntil: "2026-03-01T10:00:05.000Z",
      lease: null,
    },
    {
      name: "a renter controls under the rental",
      access: { accessBasis: "renter", canControl: true, canObserve: false, lease: rental },
      validUntil: "2026-03-01T10:00:05.000Z",
      lease: rental,
    },
    {
      name: "a registrar observes the renter's session",
      access: { accessBasis: "registrar", canControl: false, canObserve: true, lease: rental },
      validUntil: "2026-03-01T10:00:05.000Z",
      lease: rental,
    },
    {
      name: "a grant without rights has no end",
      access: { accessBasis: null, canControl: false, canObserve: false, lease: null },
      validUntil: null,
      lease: null,
    },
  ];
  for (const { name, access, validUntil, lease } of cases) {
    test(name, () => {
      const grant = makeGrant({ robotId: "TSD-9651", serverTimeMs: T0, access });
      assert.deepEqual(Object.keys(grant), GRANT_KEYS);
      assert.deepEqual(grant, {
        protocolVersion: 1,
        deviceId: "TSD-9651",
        serverTime: "2026-03-01T10:00:00.000Z",
        accessBasis: access.accessBasis,
        canControl: access.canControl,
        canObserve: access.canObserve,
        validUntil,
        lease,
      });
      if (lease) assert.notEqual(grant.lease, access.lease, "the lease is a copy");
    });
  }

  test("the duration sets the end", () => {
    const grant = makeGrant({ robotId: "TSD-9651", serverTimeMs: T0, durationMs: 1200 });
    assert.equal(grant.validUntil, "2026-03-01T10:00:01.200Z");
  });
});

describe("broken grants", () => {
  const args = { robotId: "TSD-9651", serverTimeMs: T0 };

  test("a bad grant runs one millisecond past the longest validity", () => {
    const grant = badGrant(args);
    assert.equal(Date.parse(grant.validUntil) - Date.parse(grant.serverTime), 5001);
    assert.equal(grant.deviceId, "TSD-9651");
  });

  test("a foreign grant names another robot and is otherwise sound", () => {
    const grant = foreignGrant(args);
    assert.notEqual(grant.deviceId, "TSD-9651");
    assert.deepEqual({ ...grant, deviceId: "TSD-9651" }, makeGrant(args));
    assert.notEqual(foreignGrant({ ...args, robotId: "TSD-0000" }).deviceId, "TSD-0000");
  });

  test("an older grant is issued before the last one and is otherwise sound", () => {
    const grant = olderGrant({ ...args, lastServerTimeMs: T0 });
    assert.equal(grant.serverTime, "2026-03-01T09:59:59.000Z");
    assert.equal(Date.parse(grant.validUntil) - Date.parse(grant.serverTime), 5000);
  });
});

describe("grantAllowsControl", () => {
  const control = makeGrant({ robotId: "TSD-9651", serverTimeMs: T0 });
  const observe = makeGrant({
    robotId: "TSD-9651",
    serverTimeMs: T0,
    access: { accessBasis: "operator", canControl: false, canObserve: true, lease: rental },
  });
  const cases = [
    { name: "within the grant", grant: control, at: T0 + 4999, allowed: true },
    { name: "at its end", grant: control, at: T0 + 5000, allowed: false },
    { name: "an observing grant", grant: observe, at: T0, allowed: false },
    { name: "no grant", grant: null, at: T0, allowed: false },
  ];
  for (const { name, grant, at, allowed } of cases) {
    test(`${name}: ${allowed ? "allowed" : "refused"}`, () => {
      assert.equal(grantAllowsControl(grant, at), allowed);
    });
  }
});
