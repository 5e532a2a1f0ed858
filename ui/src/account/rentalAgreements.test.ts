import { afterEach, describe, expect, it, vi } from "vitest";
import { leaseRecord, ok, stubFetch, storeImage, thrown } from "../../test/rentalAnswers";
import { coreApiBase } from "../foundation/apiFetch";
import {
  fetchRentalAgreements,
  parseRentalAgreement,
  parseRentalAgreements,
} from "./rentalAgreements";

function without(key: string): Record<string, unknown> {
  const lease = leaseRecord();
  delete lease[key];
  return lease;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("parseRentalAgreement: accepted leases", () => {
  it("keeps every field, in order", () => {
    const parsed = parseRentalAgreement(leaseRecord());
    expect(parsed).toEqual(leaseRecord());
    expect(Object.keys(parsed)).toEqual(Object.keys(leaseRecord()));
  });

  it.each([
    [
      "a paid subscription without a slot",
      { mode: "subscription", amountEur: "49", isFree: false, slotId: null },
    ],
    ["a pending lease without times", { status: "pending", startedAt: null, expiresAt: null }],
    ["an open-ended lease", { expiresAt: null }],
    ["a lease of another kind of device", { deviceKind: "trellan" }],
    ["a hovane", { deviceKind: "hovane" }],
    ["a completed lease", { status: "completed" }],
    ["a cancelled lease", { status: "cancelled" }],
    ["a photo", { image: storeImage("pelkor") }],
    [
      "times with offsets",
      { startedAt: "2026-01-05T09:00:00+07:00", expiresAt: "2026-01-05T09:30:00+07:00" },
    ],
    ["a free price written 0", { amountEur: "0" }],
    ["texts with blanks around them", { leaseId: " lease-1 ", deviceName: " Pelkor " }],
  ])("%s", (_, overrides) => {
    expect(parseRentalAgreement(leaseRecord(overrides))).toEqual(leaseRecord(overrides));
  });
});

describe("parseRentalAgreement: malformed leases are refused", () => {
  it.each([
    ["no record", "lease", "Invalid rental response."],
    ["a blank lease id", { leaseId: "  " }, "Invalid rental response."],
    ["a numeric device id", { deviceId: 9651 }, "Invalid rental response."],
    ["an unknown device kind", { deviceKind: "drone" }, "Invalid rental agreement."],
    ["a device kind in capitals", { deviceKind: "TESSIROD" }, "Invalid rental agreement."],
    ["an empty device name", { deviceName: "" }, "Invalid rental response."],
    [
      "an image off the store",
      { image: { url: "https://evil.test/p.jpg", expiresAt: "2026-03-01T00:00:00Z" } },
      "Invalid entity image.",
    ],
    ["an image that is a text", { image: "https://x" }, "Invalid entity image."],
    ["an unknown status", { status: "expired" }, "Invalid rental agreement."],
    ["an unknown mode", { mode: "hourly" }, "Invalid rental agreement."],
    ["a negative price", { amountEur: "-1" }, "Invalid rental agreement."],
    ["a numeric price", { amountEur: 0 }, "Invalid rental agreement."],
    ["a price with a currency", { amountEur: "0.00 EUR" }, "Invalid rental agreement."],
    [
      "a free flag on a paid price",
      { amountEur: "12.50", isFree: true },
      "Invalid rental agreement.",
    ],
    ["a paid flag on a free price", { isFree: false }, "Invalid rental agreement."],
    ["a free flag as text", { isFree: "true" }, "Invalid rental agreement."],
    ["a blank slot id", { slotId: "" }, "Invalid rental response."],
    ["a start without a zone", { startedAt: "2026-01-05T02:00:00" }, "Invalid rental interval."],
    ["an impossible expiry", { expiresAt: "2026-02-30T00:00:00Z" }, "Invalid rental interval."],
    [
      "an expiry at the start",
      { expiresAt: "2026-01-05T09:00:00+07:00" },
      "Invalid rental interval.",
    ],
    [
      "an expiry before the start",
      { expiresAt: "2026-01-05T01:00:00.000Z" },
      "Invalid rental interval.",
    ],
    ["a start given as a number", { startedAt: 1_767_578_400_000 }, "Invalid rental response."],
  ])("%s: %s", (_, overrides, message) => {
    const value = typeof overrides === "string" ? overrides : leaseRecord(overrides);
    expect(thrown(() => parseRentalAgreement(value))).toMatchObject({ message, status: 502 });
  });

  it.each([
    ["leaseId", "Invalid rental response."],
    ["deviceId", "Invalid rental response."],
    ["deviceKind", "Invalid rental agreement."],
    ["deviceName", "Invalid rental response."],
    ["image", "Invalid entity image."],
    ["status", "Invalid rental agreement."],
    ["mode", "Invalid rental agreement."],
    ["amountEur", "Invalid rental agreement."],
    ["isFree", "Invalid rental agreement."],
    ["slotId", "Invalid rental response."],
    ["startedAt", "Invalid rental response."],
    ["expiresAt", "Invalid rental response."],
  ])("a lease without %s fails with %s", (key, message) => {
    expect(thrown(() => parseRentalAgreement(without(key)))).toMatchObject({
      message,
      status: 502,
    });
  });
});

describe("parseRentalAgreements", () => {
  const serverTime = "2026-01-05T01:00:00.000Z";

  it("checks every lease and keeps their order", () => {
    const leases = [leaseRecord(), leaseRecord({ leaseId: "lease-2", deviceId: "TSD-4410" })];
    expect(parseRentalAgreements({ serverTime, leases }).map((l) => l.leaseId)).toEqual([
      "lease-1",
      "lease-2",
    ]);
    expect(parseRentalAgreements({ serverTime, leases: [] })).toEqual([]);
  });

  it.each([
    [
      "one invalid lease among valid ones",
      { serverTime, leases: [leaseRecord(), leaseRecord({ status: "x" })] },
      "Invalid rental agreement.",
    ],
    ["no lease list", { serverTime }, "Invalid rental agreements."],
    [
      "a lease object for a list",
      { serverTime, leases: leaseRecord() },
      "Invalid rental agreements.",
    ],
    ["no server time", { leases: [] }, "Invalid rental response."],
    [
      "a server time without a zone",
      { serverTime: "2026-01-05T01:00:00", leases: [] },
      "Invalid rental interval.",
    ],
  ])("%s fails the whole list with %s", (_, data, message) => {
    expect(thrown(() => parseRentalAgreements(data))).toMatchObject({ message, status: 502 });
  });
});

describe("fetchRentalAgreements", () => {
  it("asks for the account's leases with its token", async () => {
    const requests = stubFetch(() =>
      ok({ serverTime: "2026-01-05T01:00:00.000Z", leases: [leaseRecord()] }),
    );
    await expect(fetchRentalAgreements("tok", undefined)).resolves.toEqual([leaseRecord()]);
    expect(requests.map((r) => r.url)).toEqual([`${coreApiBase}/v1/me/leasing`]);
    expect(new Headers(requests[0]?.init.headers).get("Authorization")).toBe("Bearer tok");
  });
});
