// Random JSON against every check of the rental desk's answers: a check may
// accept or refuse, but it must refuse with its own 502 error and never with
// anything else (a TypeError from a field it assumed), and whatever it
// accepts must hold every rule, checked here independently of the code.
// Documents are valid ones with a few fields replaced by near misses or
// random JSON (or removed), so that both acceptance and every refusal are
// reached; each property also checks that some documents were accepted.
import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ok, stubFetch, storeImage } from "../../test/rentalAnswers";
import { TormvaleApiError } from "../foundation/apiError";
import { parseIsoInstant } from "../foundation/isoTime";
import { bookSlot } from "./bookSlot";
import { parseRentalAgreement, parseRentalAgreements } from "./rentalAgreements";
import { requireInstant, requireRecord, requireText } from "./rentalChecks";
import type { RentalAgreement, ScheduleDay, ScheduleSlot } from "./rentalTypes";
import { buildWeekSchedule, makerDateKey } from "./schedule";

const knownMessages = new Set([
  "Invalid rental response.",
  "Invalid rental interval.",
  "Invalid rental agreement.",
  "Invalid rental agreements.",
  "Invalid entity image.",
  "Invalid device schedule.",
  "Invalid slot price.",
  "Invalid slot interval.",
  "The reservation was not confirmed.",
]);

/** Runs `check`; a refusal must be one of the desk's own 502 errors. */
function outcome<T>(check: () => T): T | null {
  try {
    return check();
  } catch (error) {
    expect(error).toBeInstanceOf(TormvaleApiError);
    expect((error as TormvaleApiError).status).toBe(502);
    expect(knownMessages).toContain((error as TormvaleApiError).message);
    return null;
  }
}

const instantRule = /^\d{4}-\d{2}-\d{2}T.*(?:Z|[+-]\d{2}:\d{2})$/;
const ms = (text: string | null) => parseIsoInstant(text);

function isInstant(value: unknown): boolean {
  return typeof value === "string" && instantRule.test(value) && ms(value) !== null;
}

const anyJson = fc.jsonValue();
const removed = Symbol("removed");

/**
 * `valid` documents with up to two fields replaced by one of their near
 * misses or by random JSON, or removed.
 */
function mutated(
  valid: fc.Arbitrary<Record<string, unknown>>,
  nearMisses: Record<string, unknown[]>,
): fc.Arbitrary<Record<string, unknown>> {
  const keys = Object.keys(nearMisses);
  const mutation = fc
    .constantFrom(...keys)
    .chain((key) =>
      fc.tuple(
        fc.constant(key),
        fc.oneof(
          fc.constantFrom(...(nearMisses[key] ?? [null])),
          anyJson,
          fc.constant<typeof removed>(removed),
        ),
      ),
    );
  return fc.tuple(valid, fc.array(mutation, { maxLength: 2 })).map(([document, mutations]) => {
    const copy: Record<string, unknown> = { ...document };
    for (const [key, value] of mutations) {
      if (value === removed) delete copy[key];
      else copy[key] = value;
    }
    return copy;
  });
}

/** Instants of early January 2026 on the half hour, written in UTC or in maker time. */
const halfHour = fc.integer({ min: 0, max: 2 * 31 * 24 });
function written(instant: number, inMakerTime: boolean): string {
  if (!inMakerTime) return new Date(instant).toISOString();
  return `${new Date(instant + 7 * 3_600_000).toISOString().slice(0, 19)}+07:00`;
}
const base = Date.UTC(2025, 11, 20);

const brokenInstants = [
  "2026-01-05T02:00:00",
  "2026-02-30T00:00:00Z",
  "2026-01-05 02:00:00Z",
  "",
  1_767_578_400_000,
];

function holdsAgreementRules(lease: RentalAgreement): void {
  expect(lease.leaseId.trim()).not.toBe("");
  expect(lease.deviceId.trim()).not.toBe("");
  expect(lease.deviceName.trim()).not.toBe("");
  expect(["tessirod", "trellan", "hovane"]).toContain(lease.deviceKind);
  expect(["pending", "active", "completed", "cancelled"]).toContain(lease.status);
  expect(["slot", "subscription"]).toContain(lease.mode);
  expect(lease.amountEur).toMatch(/^(0|[1-9]\d*)(\.\d+)?$/);
  expect(lease.isFree).toBe(/^0(?:\.0+)?$/.test(lease.amountEur));
  if (lease.slotId !== null) expect(lease.slotId.trim()).not.toBe("");
  if (lease.startedAt !== null) expect(isInstant(lease.startedAt)).toBe(true);
  if (lease.expiresAt !== null) expect(isInstant(lease.expiresAt)).toBe(true);
  if (lease.startedAt !== null && lease.expiresAt !== null) {
    expect(ms(lease.startedAt)).toBeLessThan(ms(lease.expiresAt) as number);
  }
  if (lease.image !== null) expect(Object.keys(lease.image).sort()).toEqual(["expiresAt", "url"]);
}

const validLease = fc
  .record({
    deviceKind: fc.constantFrom("tessirod", "trellan", "hovane"),
    status: fc.constantFrom("pending", "active", "completed", "cancelled"),
    mode: fc.constantFrom("slot", "subscription"),
    amountEur: fc.constantFrom("0", "0.00", "12.50", "49"),
    image: fc.constantFrom(null, storeImage("pelkor")),
    slotId: fc.constantFrom(null, "s-1"),
    start: fc.option(halfHour),
    length: fc.integer({ min: 1, max: 48 }),
    openEnded: fc.boolean(),
    inMakerTime: fc.boolean(),
  })
  .map(({ start, length, openEnded, inMakerTime, ...fields }) => ({
    leaseId: "lease-1",
    deviceId: "TSD-9651",
    deviceKind: fields.deviceKind,
    deviceName: "Pelkor",
    image: fields.image,
    status: fields.status,
    mode: fields.mode,
    amountEur: fields.amountEur,
    isFree: fields.amountEur.startsWith("0"),
    slotId: fields.slotId,
    startedAt: start === null ? null : written(base + start * 1_800_000, inMakerTime),
    expiresAt:
      start === null || openEnded
        ? null
        : written(base + (start + length) * 1_800_000, !inMakerTime),
  }));

const leaseDocument = mutated(validLease, {
  leaseId: [" ", "", 7],
  deviceId: ["", null],
  deviceKind: ["drone", "TESSIROD"],
  deviceName: ["", "  "],
  image: [
    "https://x",
    { url: "https://evil.test/p.jpg", expiresAt: "2026-01-01T00:00:00Z" },
    { ...storeImage("p"), extra: 1 },
  ],
  status: ["expired", "ACTIVE"],
  mode: ["hour"],
  amountEur: ["-0", "free", "00", 0, "1e3"],
  isFree: [true, false, "true"],
  slotId: ["", " "],
  startedAt: [...brokenInstants, "2026-03-01T00:00:00Z"],
  expiresAt: [...brokenInstants, "2025-12-01T00:00:00Z"],
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("rental checks against random JSON", () => {
  it("the basic checks refuse only with their own error and return what they accept", () => {
    fc.assert(
      fc.property(fc.oneof(anyJson, fc.constantFrom(...brokenInstants)), (value) => {
        const record = outcome(() => requireRecord(value));
        if (record !== null) {
          expect(typeof record === "object" && !Array.isArray(record)).toBe(true);
        }
        const text = outcome(() => requireText(value));
        if (text !== null) expect(text).toBe(value);
        const instant = outcome(() => requireInstant(value));
        if (instant !== null) expect(isInstant(instant)).toBe(true);
      }),
      { numRuns: 500 },
    );
  });

  it("a lease is accepted only when it holds every rule", () => {
    let accepted = 0;
    fc.assert(
      fc.property(fc.oneof(anyJson, leaseDocument), (value) => {
        const lease = outcome(() => parseRentalAgreement(value));
        if (lease === null) return;
        holdsAgreementRules(lease);
        accepted += 1;
      }),
      { numRuns: 2000 },
    );
    expect(accepted).toBeGreaterThan(0);
  });

  it("a leases answer is accepted only when every lease holds", () => {
    let accepted = 0;
    const answerDocument = mutated(
      fc.array(validLease, { maxLength: 3 }).map((leases) => ({
        serverTime: "2026-01-05T00:00:00.000Z",
        leases,
      })),
      { serverTime: brokenInstants, leases: [{}, "none", [null]] },
    );
    fc.assert(
      fc.property(fc.oneof(answerDocument, fc.array(leaseDocument)), (data) => {
        const document = Array.isArray(data)
          ? { serverTime: "2026-01-05T00:00:00Z", leases: data }
          : data;
        const leases = outcome(() => parseRentalAgreements(document));
        if (leases === null) return;
        expect(leases).toHaveLength((document.leases as unknown[]).length);
        leases.forEach(holdsAgreementRules);
        accepted += 1;
      }),
      { numRuns: 1000 },
    );
    expect(accepted).toBeGreaterThan(0);
  });
});

describe("week schedules against random JSON", () => {
  const monday = parseIsoInstant("2026-01-05T00:00:00+07:00") as number;
  const now = parseIsoInstant("2026-01-07T12:00:00+07:00") as number;
  const times = ["00:00", "08:30", "09:00", "09:30", "12:00", "23:00", "23:30"];

  const validSlot = fc
    .record({
      id: fc.constantFrom("a", "b", "c", "d"),
      status: fc.constantFrom("open", "booked", "disabled"),
      price: fc.constantFrom("0", "0.00", "0.00", "12.50"),
      date: fc.constantFrom("2026-01-04", "2026-01-05", "2026-01-07", "2026-01-11", "2026-01-12"),
      span: fc.uniqueArray(fc.integer({ min: 0, max: times.length - 1 }), {
        minLength: 2,
        maxLength: 2,
      }),
      inMakerTime: fc.boolean(),
      isAvailable: fc.boolean(),
      renterName: fc.constantFrom(undefined, "Ilsa", " "),
    })
    .map(({ id, status, price, date, span, inMakerTime, isAvailable, renterName }) => {
      const [a = 0, b = 1] = [...span].sort((x, y) => x - y);
      const startTime = times[a] ?? "09:00";
      const endTime = times[b] ?? "09:30";
      const stamp = (time: string) =>
        written(parseIsoInstant(`${date}T${time}:00+07:00`) as number, inMakerTime);
      return {
        id,
        status,
        priceEuroToken: price,
        startedAt: stamp(startTime),
        expiresAt: stamp(endTime),
        date,
        startTime,
        endTime,
        isAvailable,
        ...(renterName === undefined ? {} : { renterName }),
      };
    });
  const slotDocument = mutated(validSlot, {
    id: ["", " "],
    status: ["disabled"],
    priceEuroToken: ["free", "-0", 0, "00"],
    startedAt: [...brokenInstants, "2026-01-05T09:00:00Z"],
    expiresAt: [...brokenInstants, "2026-01-06T17:00:00Z"],
    date: ["2026/01/05", "2026-02-30", "2026-01-06"],
    startTime: ["24:00", "9:00", "09:00:00", "12:00"],
    endTime: ["00:00", "", "23:59"],
    isAvailable: ["true", 1],
  });
  const weekDocument = mutated(
    fc.array(slotDocument, { maxLength: 6 }).map((slots) => ({
      deviceId: "TSD-9651",
      allowLeasing: true,
      serverTime: "2026-01-05T00:00:00.000Z",
      slots,
    })),
    {
      deviceId: ["TSD-1851", ""],
      allowLeasing: [false, "yes"],
      serverTime: brokenInstants,
      slots: [{}, ["slot"]],
    },
  );

  function holdsSlotRules(day: ScheduleDay, slot: ScheduleSlot): void {
    expect(slot.slotDate).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(slot.startTime).toMatch(/^([01]\d|2[0-3]):[0-5]\d$/);
    expect(slot.endTime).toMatch(/^([01]\d|2[0-3]):[0-5]\d$/);
    expect(isInstant(slot.start) && isInstant(slot.end)).toBe(true);
    expect(ms(`${slot.slotDate}T${slot.startTime}:00+07:00`)).toBe(ms(slot.start));
    expect(ms(`${slot.slotDate}T${slot.endTime}:00+07:00`)).toBe(ms(slot.end));
    expect(ms(slot.start)).toBeLessThan(ms(slot.end) as number);
    expect(makerDateKey(ms(day.date) as number)).toBe(slot.slotDate);
    expect(slot.id).toBe(`${slot.slotDate}:${slot.slotId}`);
    if (slot.available) expect(ms(slot.start)).toBeGreaterThan(now);
  }

  it("accepts only free slots whose texts and stamps agree, placed in their day", () => {
    let kept = 0;
    fc.assert(
      fc.property(fc.oneof(anyJson, weekDocument), (data) => {
        const answer =
          typeof data === "object" && data !== null && !Array.isArray(data)
            ? (data as Record<string, unknown>)
            : {
                deviceId: "TSD-9651",
                allowLeasing: true,
                serverTime: "2026-01-05T00:00:00Z",
                slots: [data],
              };
        const days = outcome(() => buildWeekSchedule("TSD-9651", monday, [answer], now));
        if (days === null) return;
        expect(days).toHaveLength(7);
        for (const day of days) {
          const ids = day.slots.map((slot) => slot.id);
          expect(new Set(ids).size).toBe(ids.length);
          const starts = day.slots.map((slot) => ms(slot.start) as number);
          expect(starts).toEqual([...starts].sort((a, b) => a - b));
          for (const slot of day.slots) holdsSlotRules(day, slot);
          kept += day.slots.length;
        }
      }),
      { numRuns: 2000 },
    );
    expect(kept).toBeGreaterThan(0);
  });
});

describe("booking answers against random JSON", () => {
  const slot: ScheduleSlot = {
    id: "2026-01-05:s-1",
    slotId: "s-1",
    slotDate: "2026-01-05",
    startTime: "09:00",
    endTime: "09:30",
    start: "2026-01-05T02:00:00.000Z",
    end: "2026-01-05T02:30:00.000Z",
    available: true,
    renterName: null,
  };
  const intentDocument = mutated(
    fc.record({
      leaseId: fc.constant("lease-1"),
      deviceId: fc.constant("TSD-9651"),
      slotId: fc.constant("s-1"),
      status: fc.constant("active"),
      isFree: fc.constant(true),
      amountEur: fc.constantFrom("0", "0.00"),
      startedAt: fc.constantFrom(slot.start, "2026-01-05T09:00:00+07:00"),
      expiresAt: fc.constantFrom(slot.end, "2026-01-05T09:30:00.000+07:00"),
    }),
    {
      leaseId: ["", " "],
      deviceId: ["TSD-1851"],
      slotId: ["s-2"],
      status: ["pending", "ACTIVE"],
      isFree: [false, "true"],
      amountEur: ["12.50", "-0"],
      startedAt: [...brokenInstants, "2026-01-05T02:30:00.000Z", "2026-01-05T02:15:00.000Z"],
      expiresAt: [...brokenInstants, "2026-01-05T03:00:00.000Z", "2026-01-05T02:20:00.000Z"],
    },
  );

  it("gives a booking only for an intent that confirms the slot", async () => {
    let confirmed = 0;
    await fc.assert(
      fc.asyncProperty(fc.oneof(anyJson, intentDocument), async (intent) => {
        stubFetch(() => ok({ intent }));
        const robot = { id: "TSD-9651", name: "PELKOR", image: null };
        const booking = await bookSlot(robot, slot, "tok", undefined).then(
          (value) => value,
          (error: unknown) =>
            outcome(() => {
              throw error;
            }),
        );
        if (booking === null) return;
        const sent = intent as Record<string, unknown>;
        expect(sent.deviceId).toBe("TSD-9651");
        expect(sent.slotId).toBe("s-1");
        expect(sent.status).toBe("active");
        expect(sent.isFree).toBe(true);
        expect(sent.amountEur).toMatch(/^0(?:\.0+)?$/);
        expect(ms(booking.start)).toBe(ms(slot.start));
        expect(ms(booking.end)).toBe(ms(slot.end));
        expect(booking.leaseId.trim()).not.toBe("");
        confirmed += 1;
      }),
      { numRuns: 500 },
    );
    expect(confirmed).toBeGreaterThan(0);
  });
});
