import { apiFetch, coreApiBase } from "../foundation/apiFetch";
import { bodyLimits, readBoundedJson } from "../foundation/boundedBody";
import { authHeaders } from "../foundation/authHeaders";

export const takeoverMessages = {
  signIn: "Sign in again to take over control.",
  rentalChanged: "The rental changed. Wait for the current access state.",
  unconfirmed: "Control takeover could not be confirmed. Try again.",
} as const;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A takeover answer arrives within this long, or the attempt is given up. */
export const takeoverTimeoutMs = 25_000;

/** A refused or unconfirmed takeover, with what the operator is told. */
export class TakeoverError extends Error {
  override readonly name = "TakeoverError";
}

/** What the operator is told for a takeover the service did not confirm, by HTTP status. */
export function takeoverStatusMessage(status: number): string {
  if (status === 401) return takeoverMessages.signIn;
  if (status === 409) return takeoverMessages.rentalChanged;
  return takeoverMessages.unconfirmed;
}

/**
 * Whether `answer` confirms that the rental `leaseId` of robot `deviceId`
 * has ended. Anything short of that (a pending or accepted status, another
 * lease, a missing end time) is no confirmation: control must not be
 * expected before the rental is really over.
 */
export function isConfirmedTakeover(answer: unknown, deviceId: string, leaseId: string): boolean {
  if (!isRecord(answer) || answer.success !== true || !isRecord(answer.data)) return false;
  const { data } = answer;
  return (
    data.deviceId === deviceId &&
    data.leaseId === leaseId &&
    data.status === "completed" &&
    typeof data.endedAt === "string" &&
    !Number.isNaN(Date.parse(data.endedAt))
  );
}

function discardBody(response: Response): void {
  // Inside the shell an unread body holds a resource of the native client
  // until it is dropped.
  response.body?.cancel().catch(() => undefined);
}

/**
 * Asks the core web service to end the rental `leaseId` of robot `deviceId`
 * so that this operator can take control. Resolves once the service confirms
 * the end; rejects with a `TakeoverError` carrying the operator's message
 * when it refuses or answers anything else, and with the request's own
 * failure when no answer came. The control itself arrives with the hub's
 * next grant.
 *
 * A refusal is judged by its HTTP status before the body is read: a gateway
 * answers 401 or 409 with an empty or HTML body, and a body that is no JSON
 * is told as an unconfirmed takeover, never as a parser's message.
 */
export async function requestTakeover(
  deviceId: string,
  leaseId: string,
  token: string,
  signal: AbortSignal,
): Promise<void> {
  const headers = authHeaders(token);
  headers.set("Content-Type", "application/json");
  const response = await apiFetch(
    `${coreApiBase}/v1/device/${encodeURIComponent(deviceId)}/takeover`,
    {
      method: "POST",
      credentials: "omit",
      cache: "no-store",
      signal,
      headers,
      body: JSON.stringify({ leaseId }),
    },
  );
  if (!response.ok) {
    discardBody(response);
    throw new TakeoverError(takeoverStatusMessage(response.status));
  }
  let answer: unknown;
  try {
    answer = await readBoundedJson(response, bodyLimits.takeover, "takeover answer");
  } catch {
    throw new TakeoverError(takeoverMessages.unconfirmed);
  }
  if (!isConfirmedTakeover(answer, deviceId, leaseId)) {
    throw new TakeoverError(takeoverStatusMessage(response.status));
  }
}
