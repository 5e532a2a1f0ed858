import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, type Deferred } from "../../test/deferred";
import { leaseRecord, ok, stubFetch } from "../../test/rentalAnswers";
import { TormvaleApiError } from "../foundation/apiError";
import { bookingFor, requestLeaseReload, setBookingOwner } from "./bookingStore";
import { startLeasesPoll } from "./leasesPoll";
import type { RentalAgreement } from "./rentalTypes";
import { useRentalLeases } from "./useRentalLeases";

function agreement(leaseId: string): RentalAgreement {
  return leaseRecord({ leaseId }) as unknown as RentalAgreement;
}

let hidden = false;

function setHidden(value: boolean): void {
  hidden = value;
  document.dispatchEvent(new Event("visibilitychange"));
}

/** A poll whose loads wait until the test settles them. */
function startPoll() {
  const loads: { signal: AbortSignal; answer: Deferred<RentalAgreement[]> }[] = [];
  const onLoaded = vi.fn<(agreements: RentalAgreement[]) => void>();
  const onSessionRejected = vi.fn();
  const stop = startLeasesPoll({
    token: "tok",
    load: (_token, signal) => {
      const answer = deferred<RentalAgreement[]>();
      loads.push({ signal, answer });
      return answer.promise;
    },
    onLoaded,
    onSessionRejected,
  });
  const settleLast = async (agreements: RentalAgreement[]) => {
    loads.at(-1)?.answer.resolve(agreements);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { loads, onLoaded, onSessionRejected, stop, settleLast };
}

beforeEach(() => {
  vi.useFakeTimers();
  hidden = false;
  vi.spyOn(document, "hidden", "get").mockImplementation(() => hidden);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the leases poll", () => {
  it("loads at once and every 15 s while the page is visible", async () => {
    const poll = startPoll();
    expect(poll.loads).toHaveLength(1);
    await poll.settleLast([agreement("a")]);
    expect(poll.onLoaded).toHaveBeenLastCalledWith([agreement("a")]);

    await vi.advanceTimersByTimeAsync(14_999);
    expect(poll.loads).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(poll.loads).toHaveLength(2);
    await poll.settleLast([]);
    expect(poll.onLoaded).toHaveBeenLastCalledWith([]);
    poll.stop();
  });

  it("skips the timer and focus while hidden and loads when the page shows again", async () => {
    const poll = startPoll();
    await poll.settleLast([]);
    setHidden(true);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(45_000);
    expect(poll.loads).toHaveLength(1);

    setHidden(false);
    expect(poll.loads).toHaveLength(2);
    await poll.settleLast([]);
    window.dispatchEvent(new Event("focus"));
    expect(poll.loads).toHaveLength(3);
    poll.stop();
  });

  it("loads on a reload request even while hidden", async () => {
    const poll = startPoll();
    await poll.settleLast([]);
    setHidden(true);
    requestLeaseReload();
    expect(poll.loads).toHaveLength(2);
    poll.stop();
  });

  it("runs one load at a time, collapses the triggers meanwhile into one, and drops the overtaken result", async () => {
    const poll = startPoll();
    requestLeaseReload();
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(15_000);
    expect(poll.loads).toHaveLength(1);

    // The first result predates the reload request, so it is not shown.
    await poll.settleLast([agreement("stale")]);
    expect(poll.onLoaded).not.toHaveBeenCalled();
    expect(poll.loads).toHaveLength(2);
    await poll.settleLast([agreement("fresh")]);
    expect(poll.onLoaded).toHaveBeenCalledExactlyOnceWith([agreement("fresh")]);
    expect(poll.loads).toHaveLength(2);
    poll.stop();
  });

  it.each([
    [new TormvaleApiError("Sign in again to book a test drive.", 401), 1],
    [new TormvaleApiError("Rental service unavailable. Try again.", 403), 1],
    [new TormvaleApiError("Rental service unavailable. Try again.", 500), 0],
    [new TormvaleApiError("Invalid rental agreement.", 502), 0],
    [new DOMException("Request timed out after 10000 ms", "TimeoutError"), 0],
    [new SyntaxError("Unexpected token <"), 0],
  ])("a failure %o ends the session %d times and keeps polling", async (error, rejections) => {
    const poll = startPoll();
    poll.loads[0]?.answer.reject(error);
    await vi.advanceTimersByTimeAsync(0);
    expect(poll.onSessionRejected).toHaveBeenCalledTimes(rejections);
    expect(poll.onLoaded).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(poll.loads).toHaveLength(2);
    poll.stop();
  });

  it("stops: aborts the load, drops its result and hears no trigger", async () => {
    const poll = startPoll();
    const [{ signal, answer }] = poll.loads as [(typeof poll.loads)[0]];
    poll.stop();
    expect(signal.aborted).toBe(true);
    answer.reject(new TormvaleApiError("Sign in again to book a test drive.", 401));
    requestLeaseReload();
    window.dispatchEvent(new Event("focus"));
    setHidden(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(poll.loads).toHaveLength(1);
    expect(poll.onSessionRejected).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("useRentalLeases", () => {
  const serverTime = "2026-01-05T01:00:00.000Z";

  beforeEach(() => {
    // The leases end long after the faked now, and the booking is judged by server time.
    vi.setSystemTime(Date.parse("2026-01-05T01:00:00Z"));
    setBookingOwner(null);
  });

  it("gives the token's leases, publishes its booking and starts over for a new token", async () => {
    const answers: Record<string, unknown[]> = {
      "Bearer alice": [leaseRecord({ leaseId: "alice-slot" })],
      "Bearer bob": [
        leaseRecord({
          leaseId: "bob-sub",
          mode: "subscription",
          isFree: false,
          amountEur: "9",
          slotId: null,
        }),
      ],
    };
    stubFetch((_url, init) => {
      const auth = new Headers(init.headers).get("Authorization") ?? "";
      return ok({ serverTime, leases: answers[auth] ?? [] });
    });
    const reject = vi.fn();
    const { result, rerender, unmount } = renderHook<
      readonly RentalAgreement[],
      { token: string | null }
    >((props) => useRentalLeases(props.token, reject), { initialProps: { token: "alice" } });
    expect(result.current).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.map((l) => l.leaseId)).toEqual(["alice-slot"]);
    expect(bookingFor("alice")?.leaseId).toBe("alice-slot");

    rerender({ token: "bob" });
    expect(result.current).toEqual([]);
    expect(bookingFor("alice")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.map((l) => l.leaseId)).toEqual(["bob-sub"]);
    expect(bookingFor("bob")).toBeNull();

    rerender({ token: null });
    expect(result.current).toEqual([]);
    unmount();
    expect(reject).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("ends the session of the token the service refused", async () => {
    stubFetch(() => new Response("", { status: 401 }));
    const reject = vi.fn();
    const { unmount } = renderHook(() => useRentalLeases("alice", reject));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(reject).toHaveBeenCalledExactlyOnceWith("alice");
    unmount();
  });

  it("keeps the last list when a load fails", async () => {
    let fail = false;
    stubFetch(() =>
      fail
        ? ok({ serverTime, leases: [{ leaseId: "broken" }] })
        : ok({ serverTime, leases: [leaseRecord()] }),
    );
    const { result, unmount } = renderHook(() => useRentalLeases("alice", vi.fn()));
    await act(() => vi.advanceTimersByTimeAsync(0));
    fail = true;
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    expect(result.current.map((l) => l.leaseId)).toEqual(["lease-1"]);
    expect(bookingFor("alice")?.leaseId).toBe("lease-1");
    unmount();
  });

  it("gives up a load that never answers before the next is due", async () => {
    const requests = stubFetch(() => new Promise<Response>(() => undefined));
    const { unmount } = renderHook(() => useRentalLeases("alice", vi.fn()));
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    expect(requests).toHaveLength(2);
    expect(requests[0]?.init.signal?.aborted).toBe(true);
    unmount();
  });
});
