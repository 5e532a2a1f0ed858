import { isSessionRejected } from "../foundation/apiError";
import { onLeaseReload } from "./bookingStore";
import type { RentalAgreement } from "./rentalTypes";

/** How often the account's leases are loaded while the page is visible. */
export const leasesPollPeriodMs = 15_000;

export interface LeasesPollOptions {
  token: string;
  /** Loads the leases of `token`; rejects on any failure. */
  load: (token: string, signal: AbortSignal) => Promise<RentalAgreement[]>;
  /** A load's result, unless the poll stopped or a newer load overtook it. */
  onLoaded: (agreements: RentalAgreement[]) => void;
  /** The service refused the token (401 or 403). */
  onSessionRejected: () => void;
}

/**
 * Loads the leases of one token at once, every 15 s, on window focus and when
 * the page becomes visible (not while it is hidden), and on every
 * `requestLeaseReload` (even while hidden, since a booking was just made or
 * failed). At most one load runs; loads asked for meanwhile collapse into one
 * follow-up, and the running load's result is dropped, since it may predate
 * the change that asked for the reload. Failures other than a refused session
 * keep the last result. Returns the function that stops the poll and aborts
 * its request.
 */
export function startLeasesPoll(options: LeasesPollOptions): () => void {
  const { token, load, onLoaded, onSessionRejected } = options;
  const controller = new AbortController();
  const { signal } = controller;
  let running = false;
  let wanted = false;

  const run = (): void => {
    if (signal.aborted) return;
    if (running) {
      wanted = true;
      return;
    }
    running = true;
    load(token, signal)
      .then(
        (agreements) => {
          if (!signal.aborted && !wanted) onLoaded(agreements);
        },
        (error: unknown) => {
          if (!signal.aborted && isSessionRejected(error)) onSessionRejected();
        },
      )
      .finally(() => {
        running = false;
        if (wanted) {
          wanted = false;
          run();
        }
      });
  };
  const runWhenVisible = (): void => {
    if (!document.hidden) run();
  };

  run();
  const timer = setInterval(runWhenVisible, leasesPollPeriodMs);
  window.addEventListener("focus", runWhenVisible);
  document.addEventListener("visibilitychange", runWhenVisible);
  const stopReloads = onLeaseReload(run);

  return () => {
    controller.abort();
    clearInterval(timer);
    window.removeEventListener("focus", runWhenVisible);
    document.removeEventListener("visibilitychange", runWhenVisible);
    stopReloads();
  };
}
