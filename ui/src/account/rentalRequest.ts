import { TormvaleApiError } from "../foundation/apiError";
import { apiFetch, coreApiBase } from "../foundation/apiFetch";
import { authHeaders } from "../foundation/authHeaders";
import { serverClock } from "../foundation/serverClock";
import { BodyTooLargeError, bodyLimits, readBoundedJson } from "../foundation/boundedBody";
import { invalidRentalResponse, malformed, requireRecord } from "./rentalChecks";

export const slotConflictMessage = "The slot is unavailable or you already have a reservation.";
export const signInToBookMessage = "Sign in again to book a test drive.";
export const rentalUnavailableMessage = "Rental service unavailable. Try again.";

/** What the operator is told for a refused rental call with this HTTP status. */
export function rentalStatusMessage(status: number): string {
  if (status === 409) return slotConflictMessage;
  if (status === 401) return signInToBookMessage;
  return rentalUnavailableMessage;
}

function discardBody(response: Response): void {
  // Inside the shell an unread body holds a resource of the native client
  // until it is dropped.
  response.body?.cancel().catch(() => undefined);
}

/**
 * Calls the rental desk at "/v1" + `path` and returns the `data` record of a
 * successful answer. With a token the call is authenticated, with a body it
 * is a JSON POST. Every accepted answer offers its `serverTime` (else its
 * `timestamp`) to the page's server clock.
 *
 * A refusal is judged by its HTTP status before the body is read: a proxy or
 * gateway answers 401, 409 or 5xx with an empty or HTML body, and reading that
 * as JSON first would turn an expired session into a parse error that never
 * ends the session, and a taken slot into a message the operator cannot act on.
 */
export async function rentalRequest(
  path: string,
  token: string | null,
  signal: AbortSignal | undefined,
  body?: unknown,
): Promise<Record<string, unknown>> {
  const headers = token === null ? new Headers() : authHeaders(token);
  const init: RequestInit = {
    method: body === undefined ? "GET" : "POST",
    credentials: "omit",
    cache: "no-store",
    signal,
    headers,
  };
  if (body !== undefined) {
    headers.set("Content-Type", "application/json");
    init.body = JSON.stringify(body);
  }

  const t0 = performance.now();
  const response = await apiFetch(`${coreApiBase}/v1${path}`, init);
  if (!response.ok) {
    discardBody(response);
    throw new TormvaleApiError(rentalStatusMessage(response.status), response.status);
  }
  // A 2xx body that is no JSON fails the call with the parse error itself;
  // one past the size limit is a malformed answer and is not read further.
  let parsed: unknown;
  try {
    parsed = await readBoundedJson(response, bodyLimits.rental, "rental answer");
  } catch (error) {
    if (error instanceof BodyTooLargeError) throw malformed(invalidRentalResponse);
    throw error;
  }
  const answer = requireRecord(parsed);
  if (answer.success !== true) {
    throw new TormvaleApiError(rentalUnavailableMessage, response.status);
  }
  const data = requireRecord(answer.data);
  const stamp = data.serverTime !== undefined ? data.serverTime : data.timestamp;
  serverClock.observeHttp(stamp, t0, performance.now());
  return data;
}
