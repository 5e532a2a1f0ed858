import { reportOverLimit } from "./intakeLimits";

/**
 * An answer whose body is longer than its reader allows. The body is not
 * read past the limit: the rest is cancelled, so a service that answers with
 * megabytes costs neither the memory nor the parse.
 */
export class BodyTooLargeError extends Error {
  override readonly name = "BodyTooLargeError";

  constructor(readonly limitBytes: number) {
    super(`The service's answer is larger than ${limitBytes} bytes.`);
  }
}

function declaredLength(response: Response): number | null {
  const header = response.headers.get("Content-Length");
  if (header === null || !/^\d{1,15}$/.test(header.trim())) return null;
  return Number(header.trim());
}

function joined(chunks: readonly Uint8Array[], total: number): Uint8Array {
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return bytes;
}

/**
 * The answer's body as text (UTF-8), read chunk by chunk and refused with
 * `BodyTooLargeError` as soon as it passes `maxBytes` (or when its declared
 * length already does). `what` names the document in the one console report
 * of its kind. A body that cannot be read (cancelled, connection dropped)
 * rejects with that failure, as the standard readers do.
 */
export async function readBoundedText(
  response: Response,
  maxBytes: number,
  what: string,
): Promise<string> {
  const refuse = async (): Promise<never> => {
    reportOverLimit(what, `${maxBytes} bytes`);
    // Dropping the rest is best effort; the refusal stands either way.
    await response.body?.cancel().catch(() => undefined);
    throw new BodyTooLargeError(maxBytes);
  };
  const declared = declaredLength(response);
  if (declared !== null && declared > maxBytes) return refuse();
  const body = response.body;
  if (body === null) return "";
  const reader = body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > maxBytes) {
      reportOverLimit(what, `${maxBytes} bytes`);
      await reader.cancel().catch(() => undefined);
      throw new BodyTooLargeError(maxBytes);
    }
    chunks.push(value);
  }
  return new TextDecoder().decode(joined(chunks, total));
}

/**
 * The answer's body parsed as JSON, read with `readBoundedText`. A body past
 * the limit rejects with `BodyTooLargeError`, a body that is no JSON with the
 * parse error.
 */
export async function readBoundedJson(
  response: Response,
  maxBytes: number,
  what: string,
): Promise<unknown> {
  return JSON.parse(await readBoundedText(response, maxBytes, what)) as unknown;
}

/**
 * Limits of the documents the page reads from the web services, in bytes.
 * Each is several times the largest answer a real service gives at the
 * document's own limits, and small enough that reading and parsing it at the
 * limit takes a few milliseconds rather than the seconds that let a lease
 * grant lapse.
 */
export const bodyLimits = {
  /** The profile: a name, an e-mail and a badge id, under a kilobyte. */
  profile: 65_536,
  /** Up to 256 roster rows of about a kilobyte each (names, access, a presigned picture address). */
  roster: 1_048_576,
  /** One robot's presence: its id and a connection status. */
  presence: 16_384,
  /** One badge: 4,096 palette indices of at most two digits and up to 16 colours, about 12 KB. */
  badge: 65_536,
  /** Rentals, schedules and bookings: a day's slots or an account's leases, each a few hundred bytes. */
  rental: 1_048_576,
  /** A takeover confirmation: a device id and a lease id. */
  takeover: 16_384,
  /** A control setup: 28 bindings, 32 shortcuts and up to 256 profiles of at most 128 + 48 characters. */
  controlSetup: 262_144,
  /** A badge catalogue page: up to 100 badges of about 12 KB each. */
  catalogPage: 2_097_152,
} as const;
