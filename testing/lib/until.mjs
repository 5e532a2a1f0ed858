// Waiting for a condition that another party (a server, a browser) makes true,
// for tests that have no event to wait on.

/**
 * Resolves once `predicate()` is true; rejects after `timeoutMs`. The limit
 * only tells a wait that will never end from a slow one, so it is generous:
 * on a loaded machine a WebRTC negotiation or an encoder start has taken more
 * than 20 s, and a passing test never waits for the limit.
 */
export async function until(
  predicate,
  { timeoutMs = 60_000, what = "condition" } = {},
) {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}
