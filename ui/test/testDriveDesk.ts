// The rental desk's side of the free test drive for page tests: week
// schedules of the test-drive robots built from a list of slots, their
// photos, and the booking of a slot, on top of the core stand-in of
// accountCore.ts (which honours abort signals and can leave a request hanging).
import { answer, ok, stubCore, type CoreAnswer, type CoreRequest } from "./accountCore";

/** One slot as the desk sends it, on a maker-time date, its stamps in maker time. */
export interface WireSlot {
  id: string;
  status: string;
  priceEuroToken: string;
  startedAt: string;
  expiresAt: string;
  date: string;
  startTime: string;
  endTime: string;
  isAvailable: boolean;
  renterName?: string;
}

/** A free slot from `startTime` to `endTime` (HH:MM, maker time) of a maker date. */
export function wireSlot(
  date: string,
  startTime: string,
  endTime: string,
  overrides: Partial<WireSlot> = {},
): WireSlot {
  return {
    id: `${date}-${startTime.replace(":", "")}`,
    status: "open",
    priceEuroToken: "0.00",
    startedAt: `${date}T${startTime}:00+07:00`,
    expiresAt: `${date}T${endTime}:00+07:00`,
    date,
    startTime,
    endTime,
    isAvailable: true,
    ...overrides,
  };
}

/** The date six days after a YYYY-MM-DD date. */
function weekEnd(monday: string): string {
  return new Date(Date.parse(`${monday}T00:00:00Z`) + 6 * 86_400_000).toISOString().slice(0, 10);
}

export interface DeskOptions {
  /** Every slot of the robot, over all weeks. */
  slots: WireSlot[];
  /** The answer to a week request, instead of the slots' week (failures, hangs). */
  week?: (key: string, request: CoreRequest) => CoreAnswer | undefined;
  /** The answer to a booking; by default the intent confirming the slot asked for. */
  book?: (body: Record<string, string>, request: CoreRequest) => CoreAnswer;
  /** The photo of a robot; null by default. */
  photo?: (robotId: string) => unknown;
}

/** The confirmation the desk gives for a booked slot. */
export function intentFor(slot: WireSlot, leaseId = "lease-7"): Response {
  return ok({
    intent: {
      leaseId,
      deviceId: "TSD-9651",
      slotId: slot.id,
      status: "active",
      isFree: true,
      amountEur: "0.00",
      startedAt: slot.startedAt,
      expiresAt: slot.expiresAt,
    },
  });
}

/** Replaces fetch with the desk; returns the log of requests. */
export function stubDesk(options: DeskOptions): CoreRequest[] {
  return stubCore((request) => {
    const url = new URL(request.url);
    const match = /^\/v1\/device\/([^/]+)\/schedule(\/book)?$/.exec(url.pathname);
    if (match === null) return answer(404, { success: false });
    const robotId = decodeURIComponent(match[1] ?? "");
    if (match[2] !== undefined) {
      const body = JSON.parse(request.init.body as string) as Record<string, string>;
      if (options.book !== undefined) return options.book(body, request);
      const slot = options.slots.find((s) => s.id === body.slotId);
      return slot === undefined ? answer(409, { success: false }) : intentFor(slot);
    }
    const key = url.searchParams.get("week");
    if (key === null) return ok({ deviceId: robotId, image: options.photo?.(robotId) ?? null });
    const special = options.week?.(key, request);
    if (special !== undefined) return special;
    const last = weekEnd(key);
    return ok({
      deviceId: robotId,
      allowLeasing: true,
      serverTime: "2031-12-09T03:10:00.000Z",
      slots: options.slots.filter((slot) => slot.date >= key && slot.date <= last),
    });
  });
}

/** The week keys the requests asked for, in order. */
export function weeksAsked(requests: CoreRequest[]): string[] {
  return requests
    .map((request) => new URL(request.url).searchParams.get("week"))
    .filter((key): key is string => key !== null);
}
