// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { track } from "../../test/fakeShell";
import { isAbort } from "./apiError";
import { pollingTimeoutMs, withTimeout } from "./requestTimeout";

// A request that never answers on its own and, like fetch, rejects with the
// signal's reason when its signal aborts.
function hangingFetch() {
  const seen: { signal: AbortSignal | null } = { signal: null };
  const request = (signal: AbortSignal) => {
    seen.signal = signal;
    return new Promise<string>((_resolve, reject) => {
      signal.addEventListener("abort", () => reject(signal.reason as Error));
    });
  };
  return { seen, request };
}

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => "resolved",
    (error: unknown) => error,
  );
}

describe("withTimeout", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("gives up on a request that never answers, aborting its signal", async () => {
    const { seen, request } = hangingFetch();
    const result = withTimeout(undefined, 10_000, request);
    const progress = track(result);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(progress.settled()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const failure = await failureOf(result);
    expect(failure).toBeInstanceOf(DOMException);
    expect((failure as DOMException).name).toBe("TimeoutError");
    expect(isAbort(failure)).toBe(false);
    expect(seen.signal?.aborted).toBe(true);
  });

  it("settles even when the request ignores its signal", async () => {
    const failure = failureOf(
      withTimeout(undefined, pollingTimeoutMs, () => new Promise<never>(() => undefined)),
    );
    await vi.advanceTimersByTimeAsync(pollingTimeoutMs);
    expect(((await failure) as DOMException).name).toBe("TimeoutError");
  });

  it("lets a hung poll give way to the next one", async () => {
    // A poll that skips while one is in flight, as the pollers do.
    let inFlight = false;
    let sent = 0;
    const poll = async (request: (signal: AbortSignal) => Promise<string>) => {
      if (inFlight) return;
      inFlight = true;
      sent += 1;
      try {
        await withTimeout(undefined, pollingTimeoutMs, request);
      } catch {
        // A failed poll is simply retried at the next tick.
      } finally {
        inFlight = false;
      }
    };
    void poll(hangingFetch().request);
    await vi.advanceTimersByTimeAsync(pollingTimeoutMs);
    void poll(() => Promise.resolve("answer"));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toBe(2);
  });

  it("passes an answer in time through and leaves no timer behind", async () => {
    const caller = new AbortController();
    const result = withTimeout(caller.signal, 10_000, (signal) => {
      expect(signal.aborted).toBe(false);
      return Promise.resolve("answer");
    });
    await expect(result).resolves.toBe("answer");
    expect(vi.getTimerCount()).toBe(0);
    caller.abort();
  });

  it("passes a request's own failure through and leaves no timer behind", async () => {
    const failure = new Error("Network down");
    await expect(withTimeout(undefined, 10_000, () => Promise.reject(failure))).rejects.toBe(
      failure,
    );
    const thrown = new Error("bad arguments");
    const throwing = () => {
      throw thrown;
    };
    await expect(withTimeout(undefined, 10_000, throwing)).rejects.toBe(thrown);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("cancels with the caller's abort, which counts as a cancellation", async () => {
    const caller = new AbortController();
    const { seen, request } = hangingFetch();
    const result = withTimeout(caller.signal, 10_000, request);
    caller.abort();
    const failure = await failureOf(result);
    expect(isAbort(failure)).toBe(true);
    expect(seen.signal?.aborted).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("does not start a request whose caller has already cancelled", async () => {
    const request = vi.fn(() => Promise.resolve("answer"));
    const failure = await failureOf(withTimeout(AbortSignal.abort(), 10_000, request));
    expect(isAbort(failure)).toBe(true);
    expect(request).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});
