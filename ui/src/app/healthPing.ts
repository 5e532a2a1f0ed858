// The health ping: asks the core web service for its time every 30 s so
// that the server clock stays anchored while nothing else talks to the
// service. The answer is read through the rental request, which offers its
// `serverTime` to the page-wide server clock.
import { rentalRequest } from "../account/rentalRequest";
import { pollingTimeoutMs, withTimeout } from "../foundation/requestTimeout";

/** One ping per this period: the clock takes an HTTP sample at most this often anyway. */
export const healthPingPeriodMs = 30_000;

/** Asks the service for its time once; the answer feeds the server clock. */
export function pingHealth(signal: AbortSignal): Promise<unknown> {
  return withTimeout(signal, pollingTimeoutMs, (bounded) =>
    rentalRequest("/health", null, bounded),
  );
}

/**
 * Pings at once, every 30 s, on window focus and whenever the page's
 * visibility changes; a ping is skipped while the page is hidden or while
 * another is in flight (dropped, not queued). Failures change nothing; the
 * next trigger tries again. Returns the function that stops the timer and
 * listeners and cancels a ping in flight.
 */
export function startHealthPing(
  ping: (signal: AbortSignal) => Promise<unknown> = pingHealth,
): () => void {
  const controller = new AbortController();
  let inFlight = false;

  const pingOnce = (): void => {
    if (inFlight || document.hidden || controller.signal.aborted) return;
    inFlight = true;
    ping(controller.signal)
      .catch(() => undefined)
      .finally(() => {
        inFlight = false;
      });
  };

  pingOnce();
  const timer = setInterval(pingOnce, healthPingPeriodMs);
  window.addEventListener("focus", pingOnce);
  document.addEventListener("visibilitychange", pingOnce);
  return () => {
    controller.abort();
    clearInterval(timer);
    window.removeEventListener("focus", pingOnce);
    document.removeEventListener("visibilitychange", pingOnce);
  };
}
