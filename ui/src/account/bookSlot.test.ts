import { afterEach, describe, expect, it, vi } from "vitest";
import { answer, ok, stubFetch, storeImage } from "../../test/rentalAnswers";
import { coreApiBase } from "../foundation/apiFetch";
import { bookSlot } from "./bookSlot";
import type { ScheduleSlot } from "./rentalTypes";

const robot = { id: "TSD-9651", name: "PELKOR", image: storeImage("pelkor") };

const slot: ScheduleSlot = {
  id: "2026-01-05:s-0900",
  slotId: "s-0900",
  slotDate: "2026-01-05",
  startTime: "09:00",
  endTime: "09:30",
  start: "2026-01-05T02:00:00.000Z",
  end: "2026-01-05T02:30:00.000Z",
  available: true,
  renterName: null,
};

function intent(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    leaseId: "lease-7",
    deviceId: "TSD-9651",
    slotId: "s-0900",
    status: "active",
    isFree: true,
    amountEur: "0.00",
    startedAt: "2026-01-05T02:00:00.000Z",
    expiresAt: "2026-01-05T02:30:00.000Z",
    ...overrides,
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("bookSlot", () => {
  it("posts the slot and returns the confirmed booking", async () => {
    const requests = stubFetch(() => ok({ intent: intent() }, 201));
    const booking = await bookSlot(robot, slot, "tok", undefined);

    expect(requests).toHaveLength(1);
    const [{ url, init }] = requests as [(typeof requests)[0]];
    expect(url).toBe(`${coreApiBase}/v1/device/TSD-9651/schedule/book`);
    expect(init.method).toBe("POST");
    expect(JSON.parse(init.body as string)).toEqual({
      slotId: "s-0900",
      slotDate: "2026-01-05",
      startTime: "09:00",
      endTime: "09:30",
      priceEur: "0",
    });
    expect(new Headers(init.headers).get("Authorization")).toBe("Bearer tok");
    expect(booking).toEqual({
      leaseId: "lease-7",
      slotId: "s-0900",
      start: "2026-01-05T02:00:00.000Z",
      end: "2026-01-05T02:30:00.000Z",
      tessirodId: "TSD-9651",
      tessirodName: "PELKOR",
      image: storeImage("pelkor"),
    });
  });

  it("keeps the intent's own texts for instants written another way", async () => {
    stubFetch(() =>
      ok({
        intent: intent({
          startedAt: "2026-01-05T09:00:00+07:00",
          expiresAt: "2026-01-05T09:30:00.000+07:00",
          amountEur: "0",
        }),
      }),
    );
    const booking = await bookSlot(robot, slot, "tok", undefined);
    expect([booking.start, booking.end]).toEqual([
      "2026-01-05T09:00:00+07:00",
      "2026-01-05T09:30:00.000+07:00",
    ]);
  });

  it("percent-encodes the robot id", async () => {
    const requests = stubFetch(() => ok({ intent: intent({ deviceId: "TSD/9651?x" }) }));
    await bookSlot({ ...robot, id: "TSD/9651?x" }, slot, "tok", undefined);
    expect(requests[0]?.url).toBe(`${coreApiBase}/v1/device/TSD%2F9651%3Fx/schedule/book`);
  });

  it.each([
    ["another robot", { deviceId: "TSD-1851" }],
    ["another slot", { slotId: "s-1000" }],
    ["a pending intent", { status: "pending" }],
    ["a paid intent", { isFree: false }],
    ["a free flag as text", { isFree: "true" }],
    ["a price", { amountEur: "12.50" }],
    ["no price", { amountEur: undefined }],
    [
      "another start instant",
      { startedAt: "2026-01-05T02:30:00.000Z", expiresAt: "2026-01-05T03:00:00.000Z" },
    ],
    ["another end instant", { expiresAt: "2026-01-05T03:00:00.000Z" }],
  ])("an intent for %s is not confirmed", async (_, overrides) => {
    stubFetch(() => ok({ intent: intent(overrides) }));
    await expect(bookSlot(robot, slot, "tok", undefined)).rejects.toMatchObject({
      name: "TormvaleApiError",
      message: "The reservation was not confirmed.",
      status: 502,
    });
  });

  it("refuses an intent whose end is not after its start, even for such a slot", async () => {
    const empty = { ...slot, end: slot.start };
    stubFetch(() => ok({ intent: intent({ expiresAt: slot.start }) }));
    await expect(bookSlot(robot, empty, "tok", undefined)).rejects.toMatchObject({
      message: "The reservation was not confirmed.",
    });
  });

  it.each([
    ["no intent", {}, "Invalid rental response."],
    ["an intent list", { intent: [intent()] }, "Invalid rental response."],
    [
      "a start without a zone",
      { intent: intent({ startedAt: "2026-01-05T02:00:00" }) },
      "Invalid rental interval.",
    ],
    ["a blank lease id", { intent: intent({ leaseId: "" }) }, "Invalid rental response."],
  ])("an answer with %s fails with %s", async (_, data, message) => {
    stubFetch(() => ok(data));
    await expect(bookSlot(robot, slot, "tok", undefined)).rejects.toMatchObject({
      message,
      status: 502,
    });
  });

  it.each([
    [409, "The slot is unavailable or you already have a reservation."],
    [401, "Sign in again to book a test drive."],
    [500, "Rental service unavailable. Try again."],
  ])("a bare %d refusal gives %s", async (status, message) => {
    stubFetch(() => answer(status));
    await expect(bookSlot(robot, slot, "tok", undefined)).rejects.toMatchObject({
      message,
      status,
    });
  });
});
