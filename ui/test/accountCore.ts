// A stand-in for the core web service in page tests of the account client:
// it replaces the web view's fetch (the page runs outside the shell in
// tests), records every request, and answers through a handler. Requests
// honour their abort signal like the real fetch, also while they wait.
import { vi } from "vitest";
import { coreApiBase } from "../src/foundation/apiFetch";
import { deployment } from "../src/foundation/deployment";

export interface CoreRequest {
  /** The path after the core origin, percent-encoding kept. */
  path: string;
  url: string;
  init: RequestInit;
}

/** A response, one still to come, or "hang" for a request that never answers. */
export type CoreAnswer = Response | Promise<Response> | "hang";

/** A JSON answer; a string body is sent as it is. */
export function answer(status: number, body?: unknown): Response {
  if (body === undefined) return new Response(null, { status });
  const text = typeof body === "string" ? body : JSON.stringify(body);
  return new Response(text, { status, headers: { "Content-Type": "application/json" } });
}

/** The service's envelope of a result. */
export function ok(data: unknown): Response {
  return answer(200, { success: true, data });
}

/** The presence answer of a robot. */
export function presence(id: string, connectionStatus: string): Response {
  return ok({ id, connectionStatus });
}

function abortError(signal: AbortSignal): Error {
  return signal.reason instanceof Error
    ? signal.reason
    : new DOMException("The operation was aborted.", "AbortError");
}

/** Replaces fetch with the stand-in; returns the log of requests. */
export function stubCore(handle: (request: CoreRequest) => CoreAnswer): CoreRequest[] {
  const requests: CoreRequest[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn((url: string, init: RequestInit = {}) => {
      const path = url.startsWith(coreApiBase) ? url.slice(coreApiBase.length) : url;
      const request = { path, url, init };
      requests.push(request);
      const signal = init.signal;
      if (signal?.aborted) return Promise.reject(abortError(signal));
      const result = handle(request);
      return new Promise<Response>((resolve, reject) => {
        signal?.addEventListener("abort", () => reject(abortError(signal)), { once: true });
        if (result !== "hang") Promise.resolve(result).then(resolve, reject);
      });
    }),
  );
  return requests;
}

/** A picture address of the configured image store, expiring at `expiresAt`. */
export function storeImage(name: string, expiresAt = "2099-01-01T00:00:00.000Z") {
  return { url: `https://bucket.${deployment.imageStorage}/robots/${name}.jpg`, expiresAt };
}
