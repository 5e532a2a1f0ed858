import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ServerClock } from "../foundation/serverClock";
import { computeLeasePhase, phaseAllowsControl } from "./leasePhase";
import type { LeasePhase, LeaseRecord } from "./types";
import { useLeasePhase } from "./useLeasePhase";

const start = "2026-03-07T10:00:00.000Z";
const end = "2026-03-07T11:00:00.000Z";
const startMs = Date.parse(start);
const endMs = Date.parse(end);
const hourMs = 3_600_000;

const renter: LeaseRecord = { accessBasis: "renter", accessStartsAt: start, expiresAt: end };

function phase(name: LeasePhase["phase"], remainingMs = 0, remainingShare = 0): LeasePhase {
  return { phase: name, remainingMs, remainingShare };
}

describe("computeLeasePhase", () => {
  it.each<[string, number, LeasePhase]>([
    ["a day before the window", startMs - 86_400_000, phase("pending", 86_400_000, 1)],
    ["1 ms before the window", startMs - 1, phase("pending", 1, 1)],
    ["exactly at the start", startMs, phase("active", hourMs, 1)],
    ["half way through", startMs + hourMs / 2, phase("active", hourMs / 2, 0.5)],
    ["1 ms before the end", endMs - 1, phase("active", 1, 1 / hourMs)],
    ["exactly at the end", endMs, phase("ended")],
    ["after the end", endMs + 5_000, phase("ended")],
  ])("places a renter %s", (_, now, expected) => {
    expect(computeLeasePhase(renter, now)).toEqual(expected);
  });

  it.each<[string, LeaseRecord]>([
    ["without a start", { accessBasis: "renter", expiresAt: end }],
    ["without an end", { accessBasis: "renter", accessStartsAt: start }],
    ["with an empty start", { ...renter, accessStartsAt: "" }],
    ["with a null end", { ...renter, expiresAt: null }],
    ["with an unreadable end", { ...renter, expiresAt: "tomorrow" }],
    ["with a start equal to the end", { ...renter, accessStartsAt: end }],
    ["with the start after the end", { ...renter, accessStartsAt: end, expiresAt: start }],
  ])("ends a renter %s at once", (_, record) => {
    expect(computeLeasePhase(record, startMs - 60_000)).toEqual(phase("ended"));
  });

  it("keeps the share of a 1 ms window within 0..1", () => {
    const record = { ...renter, expiresAt: "2026-03-07T10:00:00.001Z" };
    expect(computeLeasePhase(record, startMs)).toEqual(phase("active", 1, 1));
  });

  it.each<[string, LeaseRecord]>([
    ["an operator with a past end", { accessBasis: "operator", expiresAt: "2020-01-01T00:00:00Z" }],
    ["a registrar", { accessBasis: "registrar" }],
    ["a record without a basis", {}],
    [
      "an unknown basis with lease dates",
      { accessBasis: "Renter", accessStartsAt: start, expiresAt: end },
    ],
  ])("keeps %s standing", (_, record) => {
    expect(computeLeasePhase(record, endMs + hourMs)).toEqual(phase("standing"));
  });

  it.each([
    ["standing", true],
    ["active", true],
    ["pending", false],
    ["ended", false],
  ] as const)("lets %s allow control: %s", (name, allowed) => {
    expect(phaseAllowsControl(name)).toBe(allowed);
  });
});

describe("useLeasePhase", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  /** A server clock anchored so that it reads `serverMs` now, moved by fake timers. */
  function clockAt(serverMs: number): ServerClock {
    const clock = new ServerClock(() => performance.now());
    clock.accept({ server: serverMs, mono: performance.now(), uncertainty: 0 });
    return clock;
  }

  it("moves a renter from pending to active to ended on the server's seconds", () => {
    vi.useFakeTimers();
    const clock = clockAt(startMs - 1_500);
    const { result } = renderHook(() => useLeasePhase(renter, clock));
    expect(result.current.phase).toBe("pending");
    expect(result.current.remainingMs).toBe(1_500);

    // The first tick lands on the next whole server second, still pending.
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(result.current).toEqual(phase("pending", 1_000, 1));
    act(() => {
      vi.advanceTimersByTime(1_000);
    });
    expect(result.current).toEqual(phase("active", hourMs, 1));

    act(() => {
      vi.advanceTimersByTime(hourMs - 1_000);
    });
    expect(result.current.phase).toBe("active");
    expect(result.current.remainingMs).toBe(1_000);
    act(() => {
      vi.advanceTimersByTime(1_000);
    });
    expect(result.current).toEqual(phase("ended"));
  });

  it("follows a correction of the server clock at once", () => {
    vi.useFakeTimers();
    const clock = clockAt(startMs - 10_000);
    const { result } = renderHook(() => useLeasePhase(renter, clock));
    expect(result.current.phase).toBe("pending");
    act(() => {
      clock.accept({ server: endMs, mono: performance.now(), uncertainty: 0 });
    });
    expect(result.current).toEqual(phase("ended"));
  });

  it("does not tick for an operator", () => {
    vi.useFakeTimers();
    const clock = clockAt(startMs);
    const now = vi.spyOn(clock, "now");
    const { result } = renderHook(() =>
      useLeasePhase({ accessBasis: "operator", expiresAt: start }, clock),
    );
    now.mockClear();
    act(() => {
      vi.advanceTimersByTime(10_000);
    });
    expect(now).not.toHaveBeenCalled();
    expect(result.current).toEqual(phase("standing"));
  });
});
