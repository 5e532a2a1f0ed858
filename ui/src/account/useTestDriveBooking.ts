import { useSyncExternalStore } from "react";
import type { TestDriveBooking } from "../foundation/records";
import { bookingFor, onBookingChange } from "./bookingStore";

/** The booking of `token`, redrawn whenever the page's booking or its owner changes. */
export function useTestDriveBooking(token: string | null): TestDriveBooking | null {
  return useSyncExternalStore(onBookingChange, () => bookingFor(token));
}
