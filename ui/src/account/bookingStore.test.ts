import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { TestDriveBooking } from "../foundation/records";
import {
  bookingFor,
  onBookingChange,
  onLeaseReload,
  publishBooking,
  requestLeaseReload,
  setBookingOwner,
} from "./bookingStore";
import { useTestDriveBooking } from "./useTestDriveBooking";

function booking(leaseId: string): TestDriveBooking {
  return {
    leaseId,
    slotId: "s-0900",
    start: "2026-01-05T02:00:00.000Z",
    end: "2026-01-05T02:30:00.000Z",
    tessirodId: "TSD-9651",
    tessirodName: "PELKOR",
    image: null,
  };
}

beforeEach(() => {
  // The store is page-wide; every test starts from the signed-out page.
  setBookingOwner(null);
});

describe("the test-drive booking store", () => {
  it("holds the owner's booking and shows it to no other token", () => {
    setBookingOwner("alice");
    publishBooking(booking("a-1"), "alice");
    expect(bookingFor("alice")).toEqual(booking("a-1"));
    expect(bookingFor("bob")).toBeNull();
    expect(bookingFor(null)).toBeNull();
  });

  it("ignores a booking published for a token that is not the owner", () => {
    setBookingOwner("alice");
    const listener = vi.fn();
    const stop = onBookingChange(listener);
    publishBooking(booking("b-1"), "bob");
    publishBooking(booking("n-1"), null);
    expect(bookingFor("alice")).toBeNull();
    expect(bookingFor("bob")).toBeNull();
    expect(listener).not.toHaveBeenCalled();
    stop();
  });

  it("drops the booking when the owner changes, and tells the listeners", () => {
    setBookingOwner("alice");
    publishBooking(booking("a-1"), "alice");
    const listener = vi.fn();
    const stop = onBookingChange(listener);

    setBookingOwner("alice");
    expect(listener).not.toHaveBeenCalled();
    setBookingOwner("bob");
    expect(listener).toHaveBeenCalledTimes(1);
    setBookingOwner("alice");
    expect(bookingFor("alice")).toBeNull();
    stop();
  });

  it("tells the change listeners of every publish, null included, until they unsubscribe", () => {
    setBookingOwner("alice");
    const first = vi.fn();
    const second = vi.fn();
    const stopFirst = onBookingChange(first);
    const stopSecond = onBookingChange(second);
    publishBooking(booking("a-1"), "alice");
    publishBooking(null, "alice");
    expect(bookingFor("alice")).toBeNull();
    stopFirst();
    publishBooking(booking("a-2"), "alice");
    expect(first).toHaveBeenCalledTimes(2);
    expect(second).toHaveBeenCalledTimes(3);
    stopSecond();
  });

  it("tells every lease-reload listener, apart from the change listeners", () => {
    const reload = vi.fn();
    const other = vi.fn();
    const change = vi.fn();
    const stopReload = onLeaseReload(reload);
    const stopOther = onLeaseReload(other);
    const stopChange = onBookingChange(change);
    requestLeaseReload();
    stopOther();
    requestLeaseReload();
    expect(reload).toHaveBeenCalledTimes(2);
    expect(other).toHaveBeenCalledTimes(1);
    expect(change).not.toHaveBeenCalled();
    stopReload();
    stopChange();
  });

  it("lets a listener unsubscribe while being told without skipping another", () => {
    const calls: string[] = [];
    const stopFirst = onLeaseReload(() => {
      calls.push("first");
      stopFirst();
    });
    const stopSecond = onLeaseReload(() => calls.push("second"));
    requestLeaseReload();
    requestLeaseReload();
    expect(calls).toEqual(["first", "second", "second"]);
    stopSecond();
  });
});

describe("useTestDriveBooking", () => {
  it("redraws with the owner's booking and shows nothing to another token", () => {
    setBookingOwner("alice");
    const { result, rerender } = renderHook<TestDriveBooking | null, { token: string | null }>(
      (props) => useTestDriveBooking(props.token),
      { initialProps: { token: "alice" } },
    );
    expect(result.current).toBeNull();
    act(() => publishBooking(booking("a-1"), "alice"));
    expect(result.current).toEqual(booking("a-1"));
    rerender({ token: "bob" });
    expect(result.current).toBeNull();
    rerender({ token: "alice" });
    act(() => setBookingOwner("bob"));
    expect(result.current).toBeNull();
  });
});
