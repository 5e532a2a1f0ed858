// The page's one test-drive booking. It always belongs to a session token:
// a booking of one account must never show for another, so changing the
// owner drops it, and a publish for any token but the owner's is ignored.
import type { TestDriveBooking } from "../foundation/records";

type Listener = () => void;

let ownerToken: string | null = null;
let currentBooking: TestDriveBooking | null = null;
const changeListeners = new Set<Listener>();
const leaseReloadListeners = new Set<Listener>();

function notify(listeners: Set<Listener>): void {
  // A copy, so a listener that unsubscribes while being told does not skip another.
  for (const listener of [...listeners]) listener();
}

/** Makes `token` the owner; a new owner starts without a booking. */
export function setBookingOwner(token: string | null): void {
  if (token === ownerToken) return;
  ownerToken = token;
  currentBooking = null;
  notify(changeListeners);
}

/** Sets (or, with null, clears) the owner's booking; ignored for any other token. */
export function publishBooking(booking: TestDriveBooking | null, token: string | null): void {
  if (token !== ownerToken) return;
  currentBooking = booking;
  notify(changeListeners);
}

/** The booking of `token`, or null when that token is not the owner. */
export function bookingFor(token: string | null): TestDriveBooking | null {
  return token === ownerToken ? currentBooking : null;
}

/** Calls `listener` after every change of the owner or the booking, until unsubscribed. */
export function onBookingChange(listener: Listener): () => void {
  changeListeners.add(listener);
  return () => {
    changeListeners.delete(listener);
  };
}

/** Asks every leases poll to load again at once, even while the page is hidden. */
export function requestLeaseReload(): void {
  notify(leaseReloadListeners);
}

/** Calls `listener` on every `requestLeaseReload`, until unsubscribed. */
export function onLeaseReload(listener: Listener): () => void {
  leaseReloadListeners.add(listener);
  return () => {
    leaseReloadListeners.delete(listener);
  };
}
