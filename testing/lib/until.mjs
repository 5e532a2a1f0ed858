// Waiting for a condition that another party (a server, a browser) makes true,
// for tests that have no event to wait on.

/** Resolves once `predicate()` is true; rejects after `timeoutMs`. */
export async function until(predicate, { timeoutMs = 5000, what = "condition" } = {}) {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}
