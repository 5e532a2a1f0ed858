import { afterEach, describe, expect, it, vi } from "vitest";
import { ok, stubFetch, storeImage, thrown } from "../../test/rentalAnswers";
import { coreApiBase } from "../foundation/apiFetch";
import { parseIsoInstant } from "../foundation/isoTime";
import {
  buildWeekSchedule,
  fetchDemoPhoto,
  fetchWeekSchedule,
  makerDateKey,
  makerWeekStart,
  scheduleWeekKeys,
} from "./schedule";

const at = (text: string) => parseIsoInstant(text) as number;
const iso = (ms: number) => new Date(ms).toISOString();

// Maker-time Monday 5 January 2026 begins at 17:00 UTC the day before.
const monday = at("2026-01-05T00:00:00+07:00");
const thursday = at("2026-01-08T00:00:00+07:00");
const beforeTheWeek = at("2026-01-01T00:00:00Z");

/** A free slot of the desk on a maker-time date, its stamps in UTC. */
function wireSlot(
  date: string,
  startTime: string,
  endTime: string,
  overrides: Record<string, unknown> = {},
): Record<string, unknown> {
  return {
    id: `${date}-${startTime.replace(":", "")}`,
    status: "open",
    priceEuroToken: "0.00",
    startedAt: iso(at(`${date}T${startTime}:00+07:00`)),
    expiresAt: iso(at(`${date}T${endTime}:00+07:00`)),
    date,
    startTime,
    endTime,
    isAvailable: true,
    ...overrides,
  };
}

function week(slots: unknown[], overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    deviceId: "TSD-9651",
    allowLeasing: true,
    serverTime: "2026-01-01T00:00:00.000Z",
    slots,
    ...overrides,
  };
}

function slotIds(days: { slots: { id: string }[] }[]): string[][] {
  return days.map((day) => day.slots.map((slot) => slot.id));
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("maker-time dates and weeks", () => {
  it.each([
    ["2026-01-01T17:00:00Z", "2026-01-02"],
    ["2026-01-01T16:59:59.999Z", "2026-01-01"],
    ["2025-12-31T17:00:00Z", "2026-01-01"],
    ["2026-02-28T17:00:00Z", "2026-03-01"],
  ])("the maker date of %s is %s", (instant, key) => {
    expect(makerDateKey(at(instant))).toBe(key);
  });

  it.each([
    ["2026-01-08T10:00:00Z", "2026-01-04T17:00:00.000Z"],
    ["2026-01-04T17:00:00Z", "2026-01-04T17:00:00.000Z"],
    ["2026-01-11T16:59:59Z", "2026-01-04T17:00:00.000Z"],
    ["2026-01-04T16:59:59Z", "2025-12-28T17:00:00.000Z"],
    ["2026-01-11T17:00:00Z", "2026-01-11T17:00:00.000Z"],
  ])("the week of %s begins at %s", (instant, start) => {
    expect(iso(makerWeekStart(at(instant)))).toBe(start);
  });

  it.each([
    ["a Monday", monday, ["2026-01-05"]],
    ["a Thursday", thursday, ["2026-01-05", "2026-01-12"]],
    ["a Sunday", at("2026-01-11T00:00:00+07:00"), ["2026-01-05", "2026-01-12"]],
    ["a week across the new year", at("2025-12-30T00:00:00+07:00"), ["2025-12-29", "2026-01-05"]],
  ])("seven days from %s touch the weeks %j", (_, first, keys) => {
    expect(scheduleWeekKeys(first)).toEqual(keys);
  });
});

describe("buildWeekSchedule", () => {
  it("makes seven days from the first, each with its start instant", () => {
    const days = buildWeekSchedule("TSD-9651", thursday, [week([]), week([])], beforeTheWeek);
    expect(days.map((day) => day.date)).toEqual([
      "2026-01-07T17:00:00.000Z",
      "2026-01-08T17:00:00.000Z",
      "2026-01-09T17:00:00.000Z",
      "2026-01-10T17:00:00.000Z",
      "2026-01-11T17:00:00.000Z",
      "2026-01-12T17:00:00.000Z",
      "2026-01-13T17:00:00.000Z",
    ]);
    expect(days.every((day) => day.slots.length === 0)).toBe(true);
  });

  it("reads a free slot into the day of its maker date", () => {
    const slot = wireSlot("2026-01-06", "09:00", "09:30", { renterName: "Ilsa" });
    const [, tuesday] = buildWeekSchedule("TSD-9651", monday, [week([slot])], beforeTheWeek);
    expect(tuesday?.slots).toEqual([
      {
        id: "2026-01-06:2026-01-06-0900",
        slotId: "2026-01-06-0900",
        slotDate: "2026-01-06",
        startTime: "09:00",
        endTime: "09:30",
        start: "2026-01-06T02:00:00.000Z",
        end: "2026-01-06T02:30:00.000Z",
        available: true,
        renterName: "Ilsa",
      },
    ]);
  });

  it("keeps stamps written with the maker offset as they came", () => {
    const slot = wireSlot("2026-01-05", "23:30", "23:59", {
      startedAt: "2026-01-05T23:30:00+07:00",
      expiresAt: "2026-01-05T23:59:00+07:00",
    });
    const [first] = buildWeekSchedule("TSD-9651", monday, [week([slot])], beforeTheWeek);
    expect(first?.slots.map((s) => [s.start, s.end])).toEqual([
      ["2026-01-05T23:30:00+07:00", "2026-01-05T23:59:00+07:00"],
    ]);
  });

  it.each([
    ["0.00", 1],
    ["0", 1],
    ["12.50", 0],
    ["1", 0],
  ])("a slot priced %s is kept %d times", (price, count) => {
    const slot = wireSlot("2026-01-05", "09:00", "09:30", { priceEuroToken: price });
    const [first] = buildWeekSchedule("TSD-9651", monday, [week([slot])], beforeTheWeek);
    expect(first?.slots).toHaveLength(count);
  });

  it("skips a disabled slot before looking at anything else", () => {
    const slot = { id: "x", status: "disabled", priceEuroToken: "free", startedAt: 5 };
    const days = buildWeekSchedule("TSD-9651", monday, [week([slot])], beforeTheWeek);
    expect(slotIds(days).flat()).toEqual([]);
  });

  it.each([
    ["free", "Invalid slot price."],
    ["-0", "Invalid slot price."],
    [0, "Invalid slot price."],
    [undefined, "Invalid slot price."],
  ])("a price %j fails the whole schedule with %s", (price, message) => {
    const slots = [
      wireSlot("2026-01-05", "09:00", "09:30"),
      wireSlot("2026-01-05", "10:00", "10:30", { priceEuroToken: price }),
    ];
    expect(
      thrown(() => buildWeekSchedule("TSD-9651", monday, [week(slots)], beforeTheWeek)),
    ).toMatchObject({ message, status: 502 });
  });

  it.each([
    [
      "clock times that say 10:00 for a start at 10:00 UTC",
      { startTime: "10:00", startedAt: "2026-01-05T10:00:00.000Z" },
    ],
    [
      "an end at midnight of the next day",
      { endTime: "00:00", expiresAt: "2026-01-05T17:00:00.000Z" },
    ],
    ["an end time that disagrees with the expiry", { endTime: "09:45" }],
    ["a date one day off", { date: "2026-01-06" }],
    ["an expiry before the start", { expiresAt: "2026-01-05T01:30:00.000Z", endTime: "08:30" }],
    ["an expiry at the start", { expiresAt: "2026-01-05T02:00:00.000Z", endTime: "09:00" }],
    ["a start without a zone", { startedAt: "2026-01-05T02:00:00" }],
    ["a blank expiry", { expiresAt: " " }],
    ["no start", { startedAt: undefined }],
    ["a date with slashes", { date: "2026/01/05" }],
    ["an impossible date", { date: "2026-02-30" }],
    ["hour 24", { startTime: "24:00" }],
    ["a time without its leading zero", { startTime: "9:00" }],
    ["a time with seconds", { startTime: "09:00:00" }],
    ["a blank end time", { endTime: "" }],
    ["an availability given as text", { isAvailable: "true" }],
    ["no availability", { isAvailable: undefined }],
  ])("%s fails the whole schedule with Invalid slot interval.", (_, overrides) => {
    const slot = wireSlot("2026-01-05", "09:00", "09:30", overrides);
    expect(
      thrown(() => buildWeekSchedule("TSD-9651", monday, [week([slot])], beforeTheWeek)),
    ).toMatchObject({ message: "Invalid slot interval.", status: 502 });
  });

  it.each([
    ["a slot that is no record", ["slot"], "Invalid rental response."],
    [
      "a slot without an id",
      [wireSlot("2026-01-05", "09:00", "09:30", { id: " " })],
      "Invalid rental response.",
    ],
  ])("%s fails with %s", (_, slots, message) => {
    expect(
      thrown(() => buildWeekSchedule("TSD-9651", monday, [week(slots)], beforeTheWeek)),
    ).toMatchObject({ message, status: 502 });
  });

  it.each([
    ["another robot's schedule", { deviceId: "TSD-1851" }, "Invalid device schedule."],
    ["no slot list", { slots: {} }, "Invalid device schedule."],
    ["no leasing flag", { allowLeasing: undefined }, "Invalid device schedule."],
    ["a leasing flag as text", { allowLeasing: "yes" }, "Invalid device schedule."],
    ["no server time", { serverTime: undefined }, "Invalid rental response."],
    [
      "a server time without a zone",
      { serverTime: "2026-01-01T00:00:00" },
      "Invalid rental interval.",
    ],
  ])("an answer with %s fails with %s", (_, overrides, message) => {
    expect(
      thrown(() => buildWeekSchedule("TSD-9651", monday, [week([], overrides)], beforeTheWeek)),
    ).toMatchObject({ message, status: 502 });
  });

  it("skips slots outside the seven days and repeated ids within a day", () => {
    const slots = [
      wireSlot("2026-01-04", "09:00", "09:30"),
      wireSlot("2026-01-05", "09:00", "09:30"),
      wireSlot("2026-01-05", "09:00", "09:30", { renterName: "second" }),
      wireSlot("2026-01-12", "09:00", "09:30"),
    ];
    const days = buildWeekSchedule("TSD-9651", monday, [week(slots)], beforeTheWeek);
    expect(slotIds(days)).toEqual([["2026-01-05:2026-01-05-0900"], [], [], [], [], [], []]);
    expect(days[0]?.slots[0]?.renterName).toBeNull();
  });

  it("sorts each day's slots by start", () => {
    const slots = [
      wireSlot("2026-01-05", "11:00", "11:30"),
      wireSlot("2026-01-05", "09:00", "09:30"),
      wireSlot("2026-01-05", "10:00", "10:30"),
    ];
    const [first] = buildWeekSchedule("TSD-9651", monday, [week(slots)], beforeTheWeek);
    expect(first?.slots.map((s) => s.startTime)).toEqual(["09:00", "10:00", "11:00"]);
  });

  it("places the slots of two weeks in the days of a window across them", () => {
    const days = buildWeekSchedule(
      "TSD-9651",
      thursday,
      [
        week([wireSlot("2026-01-05", "09:00", "09:30"), wireSlot("2026-01-09", "09:00", "09:30")]),
        week([wireSlot("2026-01-12", "09:00", "09:30"), wireSlot("2026-01-15", "09:00", "09:30")]),
      ],
      beforeTheWeek,
    );
    expect(slotIds(days)).toEqual([
      [],
      ["2026-01-09:2026-01-09-0900"],
      [],
      [],
      ["2026-01-12:2026-01-12-0900"],
      [],
      [],
    ]);
  });

  const nine = at("2026-01-05T09:00:00+07:00");
  it.each([
    ["open, free and in the future", {}, {}, nine - 1, true],
    ["starting at the present server time", {}, {}, nine, false],
    ["started already", {}, {}, nine + 60_000, false],
    ["taken", { isAvailable: false }, {}, nine - 1, false],
    ["on a robot closed to leasing", {}, { allowLeasing: false }, nine - 1, false],
  ])("a slot %s is available: %s", (_, slotOverrides, weekOverrides, now, available) => {
    const slot = wireSlot("2026-01-05", "09:00", "09:30", slotOverrides);
    const [first] = buildWeekSchedule("TSD-9651", monday, [week([slot], weekOverrides)], now);
    expect(first?.slots[0]?.available).toBe(available);
  });

  it.each([
    ["Ilsa", "Ilsa"],
    [" Ilsa ", " Ilsa "],
    [42, null],
    [null, null],
  ])("a renter name %j is kept as %j", (renterName, kept) => {
    const slot = wireSlot("2026-01-05", "09:00", "09:30", { renterName, isAvailable: false });
    const [first] = buildWeekSchedule("TSD-9651", monday, [week([slot])], beforeTheWeek);
    expect(first?.slots[0]?.renterName).toBe(kept);
  });
});

describe("fetchWeekSchedule", () => {
  it("asks for both weeks at once and checks them in week order", async () => {
    const pending: ((response: Response) => void)[] = [];
    const requests = stubFetch(() => new Promise<Response>((resolve) => pending.push(resolve)));
    const result = fetchWeekSchedule("TSD 9/651", thursday, "tok", undefined);
    await vi.waitFor(() => expect(requests).toHaveLength(2));
    expect(requests.map((r) => r.url)).toEqual([
      `${coreApiBase}/v1/device/TSD%209%2F651/schedule?week=2026-01-05`,
      `${coreApiBase}/v1/device/TSD%209%2F651/schedule?week=2026-01-12`,
    ]);
    // The later week answers first and is malformed; the first week's fault is the one reported.
    pending[1]?.(ok(week([], { deviceId: "TSD 9/651", slots: "none" })));
    pending[0]?.(ok(week(["not a slot"], { deviceId: "TSD 9/651" })));
    await expect(result).rejects.toMatchObject({ message: "Invalid rental response." });
  });

  it("asks for one week when the days start on a Monday", async () => {
    const requests = stubFetch(() => ok(week([wireSlot("2026-01-07", "09:00", "09:30")])));
    const days = await fetchWeekSchedule("TSD-9651", monday, null, undefined);
    expect(requests.map((r) => r.url)).toEqual([
      `${coreApiBase}/v1/device/TSD-9651/schedule?week=2026-01-05`,
    ]);
    expect(new Headers(requests[0]?.init.headers).has("Authorization")).toBe(false);
    expect(slotIds(days)[2]).toEqual(["2026-01-07:2026-01-07-0900"]);
  });
});

describe("fetchDemoPhoto", () => {
  it.each([
    [storeImage("pelkor"), storeImage("pelkor")],
    [null, null],
  ])("gives the robot's photo %j", async (image, photo) => {
    const requests = stubFetch(() => ok({ deviceId: "TSD-9651", image }));
    await expect(fetchDemoPhoto("TSD-9651", "tok", undefined)).resolves.toEqual(photo);
    expect(requests[0]?.url).toBe(`${coreApiBase}/v1/device/TSD-9651/schedule`);
  });

  it.each([
    ["another robot's answer", { deviceId: "TSD-1851", image: null }, "Invalid device schedule."],
    ["no image key", { deviceId: "TSD-9651" }, "Invalid entity image."],
    [
      "an image off the store",
      { deviceId: "TSD-9651", image: { url: "http://x/p.jpg", expiresAt: "2026-03-01T00:00:00Z" } },
      "Invalid entity image.",
    ],
  ])("%s fails with %s", async (_, data, message) => {
    stubFetch(() => ok(data));
    await expect(fetchDemoPhoto("TSD-9651", null, undefined)).rejects.toMatchObject({
      message,
      status: 502,
    });
  });

  it("percent-encodes the robot id in the path", async () => {
    const requests = stubFetch(() => ok({ deviceId: "../me/leasing", image: null }));
    await fetchDemoPhoto("../me/leasing", null, undefined);
    expect(requests[0]?.url).toBe(`${coreApiBase}/v1/device/..%2Fme%2Fleasing/schedule`);
  });
});
