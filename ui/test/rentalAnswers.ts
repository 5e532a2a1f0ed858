// Answers of the rental desk for page tests: a fetch stand-in that records
// the requests and answers them, and valid records to start cases from.
import { vi } from "vitest";
import { deployment } from "../src/foundation/deployment";

export interface RecordedRequest {
  url: string;
  init: RequestInit;
}

export type Answer = Response | Promise<Response> | (() => Response | Promise<Response>);

/** A JSON answer with `status`; a string body is sent as it is. */
export function answer(status: number, body?: unknown, contentType = "application/json"): Response {
  if (body === undefined || status === 204) return new Response(null, { status });
  const text = typeof body === "string" ? body : JSON.stringify(body);
  return new Response(text, { status, headers: { "Content-Type": contentType } });
}

/** A successful answer of the desk carrying `data`. */
export function ok(data: unknown, status = 200): Response {
  return answer(status, { success: true, data });
}

/**
 * Replaces the web view's fetch (the page runs outside the shell in tests)
 * with `respond`, and records every request made.
 */
export function stubFetch(respond: (url: string, init: RequestInit) => Answer): RecordedRequest[] {
  const requests: RecordedRequest[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn((url: string, init: RequestInit = {}) => {
      requests.push({ url, init });
      if (init.signal?.aborted) return Promise.reject(init.signal.reason as Error);
      const result = respond(url, init);
      return Promise.resolve(typeof result === "function" ? result() : result);
    }),
  );
  return requests;
}

/** An address of the configured image store. */
export function storeImage(name: string, expiresAt = "2026-03-01T00:00:00.000Z") {
  return { url: `https://bucket.${deployment.imageStorage}/photos/${name}.jpg`, expiresAt };
}

/** A valid lease: an active free slot of TSD-9651 on 5 January 2026, 09:00 to 09:30 maker time. */
export function leaseRecord(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    leaseId: "lease-1",
    deviceId: "TSD-9651",
    deviceKind: "tessirod",
    deviceName: "Pelkor",
    image: null,
    status: "active",
    mode: "slot",
    amountEur: "0.00",
    isFree: true,
    slotId: "2026-01-05-0900",
    startedAt: "2026-01-05T02:00:00.000Z",
    expiresAt: "2026-01-05T02:30:00.000Z",
    ...overrides,
  };
}

/** What `run` throws, or "no failure" when it returns. */
export function thrown(run: () => unknown): unknown {
  try {
    run();
  } catch (error) {
    return error;
  }
  return "no failure";
}
