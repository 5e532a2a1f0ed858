// @vitest-environment node
import { describe, expect, it } from "vitest";
import { leaseRecord, storeImage } from "../../test/rentalAnswers";
import type { RobotRecord } from "../foundation/records";
import { parseIsoInstant } from "../foundation/isoTime";
import {
  bookingFromLeases,
  bookingRobotRecord,
  isActiveRobotRental,
  leaseRobotRecord,
  mergeRentals,
} from "./rentalMerge";
import type { RentalAgreement } from "./rentalTypes";

const at = (text: string) => parseIsoInstant(text) as number;

function lease(overrides: Partial<RentalAgreement> = {}): RentalAgreement {
  return leaseRecord(overrides) as unknown as RentalAgreement;
}

function robot(id: string, overrides: Partial<RobotRecord> = {}): RobotRecord {
  return {
    id,
    name: id,
    unitClass: "FIELD TESSIROD",
    availability: "online",
    accessBasis: "operator",
    accessDetail: "CITY OPERATOR VERIFIED",
    image: null,
    ...overrides,
  };
}

// The default lease runs from 02:00 to 02:30 UTC on 5 January 2026.
const during = at("2026-01-05T02:10:00Z");
const before = at("2026-01-04T00:00:00Z");

describe("isActiveRobotRental", () => {
  it.each([
    ["an active robot lease before its end", {}, during, true],
    ["one that has not started yet", {}, before, true],
    ["one at its expiry", {}, at("2026-01-05T02:30:00Z"), false],
    ["a pending lease", { status: "pending" as const }, during, false],
    ["a completed lease", { status: "completed" as const }, during, false],
    ["a lease of a trellan", { deviceKind: "trellan" as const }, during, false],
    ["a lease without a start", { startedAt: null }, during, false],
    ["a lease without an expiry", { expiresAt: null }, during, false],
    [
      "a lease whose expiry is not after its start",
      { expiresAt: "2026-01-05T02:00:00.000Z" },
      before,
      false,
    ],
  ])("%s: %s", (_, overrides, time, active) => {
    expect(isActiveRobotRental(lease(overrides), time)).toBe(active);
  });
});

describe("renter records", () => {
  it("makes a lease's record, upper-casing the name", () => {
    const record = leaseRobotRecord(lease({ image: storeImage("pelkor") }));
    expect(record).toEqual({
      id: "TSD-9651",
      name: "PELKOR",
      unitClass: "FIELD TESSIROD",
      availability: "offline",
      accessBasis: "renter",
      accessDetail: "LEASE SLOT",
      leaseId: "lease-1",
      image: storeImage("pelkor"),
      accessStartsAt: "2026-01-05T02:00:00.000Z",
      expiresAt: "2026-01-05T02:30:00.000Z",
    });
  });

  it("leaves out the times a lease does not have", () => {
    const record = leaseRobotRecord(lease({ startedAt: null, expiresAt: null }));
    expect("accessStartsAt" in record).toBe(false);
    expect("expiresAt" in record).toBe(false);
  });

  it("makes a booking's record", () => {
    const booking = {
      leaseId: "lease-7",
      slotId: "s",
      start: "2026-01-05T02:00:00.000Z",
      end: "2026-01-05T02:30:00.000Z",
      tessirodId: "TSD-9651",
      tessirodName: "Pelkor",
      image: null,
    };
    expect(bookingRobotRecord(booking)).toEqual({
      id: "TSD-9651",
      name: "PELKOR",
      unitClass: "FIELD TESSIROD",
      availability: "offline",
      accessBasis: "renter",
      accessDetail: "LEASE SLOT",
      leaseId: "lease-7",
      image: null,
      accessStartsAt: "2026-01-05T02:00:00.000Z",
      expiresAt: "2026-01-05T02:30:00.000Z",
    });
  });
});

describe("bookingFromLeases", () => {
  it("gives the earliest active free slot", () => {
    const leases = [
      lease({
        leaseId: "paid",
        isFree: false,
        amountEur: "5",
        startedAt: "2026-01-05T01:00:00.000Z",
      }),
      lease({ leaseId: "later", startedAt: "2026-01-05T02:10:00.000Z" }),
      lease({
        leaseId: "subscription",
        mode: "subscription",
        startedAt: "2026-01-05T00:00:00.000Z",
      }),
      lease({ leaseId: "no slot", slotId: null, startedAt: "2026-01-05T00:00:00.000Z" }),
      lease({ leaseId: "earliest", image: storeImage("pelkor") }),
    ];
    expect(bookingFromLeases(leases, before)).toEqual({
      leaseId: "earliest",
      slotId: "2026-01-05-0900",
      start: "2026-01-05T02:00:00.000Z",
      end: "2026-01-05T02:30:00.000Z",
      tessirodId: "TSD-9651",
      tessirodName: "Pelkor",
      image: storeImage("pelkor"),
    });
  });

  it.each([
    ["no leases", [], during],
    ["an expired slot", [lease()], at("2026-01-05T03:00:00Z")],
    ["a cancelled slot", [lease({ status: "cancelled" })], during],
  ])("gives null for %s", (_, leases, time) => {
    expect(bookingFromLeases(leases, time)).toBeNull();
  });
});

describe("mergeRentals", () => {
  const ids = (robots: RobotRecord[]) =>
    robots.map((r) => `${r.id}:${r.accessBasis}:${r.leaseId ?? "-"}`);

  it("adds a rental of a robot not in the roster at the end", () => {
    const merged = mergeRentals([robot("TSD-1001"), robot("TSD-1002")], [lease()], during);
    expect(ids(merged)).toEqual([
      "TSD-1001:operator:-",
      "TSD-1002:operator:-",
      "TSD-9651:renter:lease-1",
    ]);
    expect(merged[2]?.availability).toBe("offline");
  });

  it("gives one record for two active rentals of a robot, that of the earlier start", () => {
    const leases = [
      lease({ leaseId: "later", startedAt: "2026-01-05T02:15:00.000Z" }),
      lease({ leaseId: "earlier" }),
    ];
    expect(ids(mergeRentals([], leases, during))).toEqual(["TSD-9651:renter:earlier"]);
  });

  it("replaces a roster renter row without a lease id in place, keeping its presence", () => {
    const roster = [
      robot("TSD-1001"),
      robot("TSD-9651", {
        accessBasis: "renter",
        accessDetail: "LEASE SLOT",
        availability: "maintenance",
      }),
      robot("TSD-1002"),
    ];
    const merged = mergeRentals(roster, [lease()], during);
    expect(ids(merged)).toEqual([
      "TSD-1001:operator:-",
      "TSD-9651:renter:lease-1",
      "TSD-1002:operator:-",
    ]);
    expect(merged[1]).toMatchObject({
      name: "PELKOR",
      availability: "maintenance",
      expiresAt: "2026-01-05T02:30:00.000Z",
    });
  });

  it.each([
    ["an operator row", robot("TSD-9651", { accessBasis: "operator" })],
    ["a registrar row", robot("TSD-9651", { accessBasis: "registrar" })],
    [
      "a renter row with its own lease id",
      robot("TSD-9651", { accessBasis: "renter", leaseId: "roster-lease" }),
    ],
  ])("keeps %s of the rented robot as it is", (_, row) => {
    const merged = mergeRentals([row], [lease()], during);
    expect(merged).toEqual([row]);
    expect(merged[0]).toBe(row);
  });

  it("drops roster renter rows that no active rental backs", () => {
    const roster = [
      robot("TSD-2001", { accessBasis: "renter", leaseId: "old" }),
      robot("TSD-1001"),
      robot("TSD-9651", { accessBasis: "renter" }),
    ];
    const leases = [
      lease({ status: "completed" }),
      lease({ deviceId: "TSD-2001", deviceKind: "trellan" }),
    ];
    expect(ids(mergeRentals(roster, leases, during))).toEqual(["TSD-1001:operator:-"]);
  });

  it("drops a rental once it has expired", () => {
    expect(mergeRentals([], [lease()], at("2026-01-05T02:30:00Z"))).toEqual([]);
  });

  it("orders several added rentals by start", () => {
    const leases = [
      lease({ leaseId: "b", deviceId: "TSD-0002", startedAt: "2026-01-05T02:05:00.000Z" }),
      lease({ leaseId: "a", deviceId: "TSD-0001" }),
    ];
    expect(ids(mergeRentals([], leases, during))).toEqual([
      "TSD-0001:renter:a",
      "TSD-0002:renter:b",
    ]);
  });
});
