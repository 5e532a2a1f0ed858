/**
 * Time-out of one polling request. Shorter than the shortest poll period
 * (15 s for rentals), so a request that never answers is given up before the
 * next one is due instead of holding the poll's in-flight slot for ever.
 */
export const pollingTimeoutMs = 10_000;

/**
 * Runs `request` with a signal that aborts when the caller's signal does or
 * when `ms` have passed, whichever comes first. The result rejects at that
 * moment even if the request ignores its signal, so the caller is never left
 * waiting. A time-out rejects with a DOMException named "TimeoutError", which
 * `isAbort` does not count as a cancellation; the caller's abort rejects with
 * its signal's reason. The timer and the listener are released when the
 * request settles, so everything that must be bounded, reading the answer's
 * body included, belongs inside `request`.
 */
export async function withTimeout<T>(
  signal: AbortSignal | undefined,
  ms: number,
  request: (signal: AbortSignal) => Promise<T>,
): Promise<T> {
  signal?.throwIfAborted();
  const controller = new AbortController();
  let giveUp: (reason: unknown) => void = () => undefined;
  const gaveUp = new Promise<{ answered: false; reason: unknown }>((resolve) => {
    giveUp = (reason) => {
      controller.abort(reason);
      resolve({ answered: false, reason });
    };
  });
  const onAbort = () => giveUp(signal?.reason);
  signal?.addEventListener("abort", onAbort, { once: true });
  const timer = setTimeout(
    () => giveUp(new DOMException(`Request timed out after ${ms} ms`, "TimeoutError")),
    ms,
  );
  try {
    // The race also takes care of a request that rejects after the time-out.
    const outcome = await Promise.race([
      request(controller.signal).then((value) => ({ answered: true as const, value })),
      gaveUp,
    ]);
    if (!outcome.answered) throw outcome.reason;
    return outcome.value;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  }
}
