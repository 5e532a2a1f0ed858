// The answer checks of the rental desk. Rental answers decide what the
// operator may open and when, so every field is checked before use and a
// malformed answer fails the whole call as a 502: a half-trusted lease could
// open a robot the account does not hold.
import { TormvaleApiError } from "../foundation/apiError";
import { parseIsoInstant } from "../foundation/isoTime";

export const invalidRentalResponse = "Invalid rental response.";
export const invalidRentalInterval = "Invalid rental interval.";

/** A malformed rental answer: the service answered, but not in a form the page can trust. */
export function malformed(message: string): TormvaleApiError {
  return new TormvaleApiError(message, 502);
}

/** The value as a record: an object that is not a list. */
export function requireRecord(value: unknown): Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw malformed(invalidRentalResponse);
  }
  return value as Record<string, unknown>;
}

/** A text with something besides blanks, returned as it came (not trimmed). */
export function requireText(value: unknown): string {
  if (typeof value !== "string" || value.trim() === "") throw malformed(invalidRentalResponse);
  return value;
}

// A date, "T", and a zone at the end. The strict parser below decides the
// rest: hours and minutes, seconds optional, no impossible dates.
const instantShape = /^\d{4}-\d{2}-\d{2}T.*(?:Z|[+-]\d{2}:\d{2})$/;

/**
 * An instant text with an explicit zone, returned unchanged. Parsed by the
 * page's one strict parser so that every engine reads the same instant.
 */
export function requireInstant(value: unknown): string {
  const text = requireText(value);
  if (!instantShape.test(text) || parseIsoInstant(text) === null) {
    throw malformed(invalidRentalInterval);
  }
  return text;
}

/** Milliseconds of an instant text that `requireInstant` has accepted. */
export function instantMs(text: string): number {
  const ms = parseIsoInstant(text);
  if (ms === null) throw malformed(invalidRentalInterval);
  return ms;
}

/** True for a zero price text: "0", "0.0", "0.00" and so on. */
export function isFreePrice(value: unknown): boolean {
  return typeof value === "string" && /^0(?:\.0+)?$/.test(value);
}

/** True for a price text in euros: digits without a sign or leading zeros, an optional fraction. */
export function isPriceText(value: unknown): value is string {
  return typeof value === "string" && /^(0|[1-9]\d*)(\.\d+)?$/.test(value);
}
