import { BodyTooLargeError, readBoundedText } from "../foundation/boundedBody";

// Small readers for the loosely shaped JSON the core web service answers
// with. The service has renamed fields over its versions, so rows are read by
// lists of alias keys, first usable key wins. Only a value's own properties
// count: a row never borrows a field from Object.prototype.

/** A JSON object: not null and not a list. */
export type JsonObject = Record<string, unknown>;

/** The value when it is an object and not a list, else null. */
export function asObject(value: unknown): JsonObject | null {
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as JsonObject)
    : null;
}

/** The object's own value under `key`, or undefined when it has no such key. */
export function ownField(object: JsonObject, key: string): unknown {
  return Object.hasOwn(object, key) ? object[key] : undefined;
}

/** True when the object has `key` as its own key, whatever its value. */
export function hasField(object: JsonObject, key: string): boolean {
  return Object.hasOwn(object, key);
}

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** True when the value is a UUID text, in either case. */
export function isUuid(value: unknown): value is string {
  return typeof value === "string" && uuidPattern.test(value);
}

/**
 * The first of the keys, in the order given, that holds a usable text: a text
 * that is not blank (returned trimmed) or a finite number (returned as its
 * decimal text). Undefined when no key qualifies.
 */
export function firstText(object: JsonObject, ...keys: string[]): string | undefined {
  for (const key of keys) {
    const value = ownField(object, key);
    if (typeof value === "string") {
      const trimmed = value.trim();
      if (trimmed !== "") return trimmed;
    } else if (typeof value === "number" && Number.isFinite(value)) {
      return String(value);
    }
  }
  return undefined;
}

/** The first of the keys that holds a boolean, or undefined. */
export function firstFlag(object: JsonObject, ...keys: string[]): boolean | undefined {
  for (const key of keys) {
    const value = ownField(object, key);
    if (typeof value === "boolean") return value;
  }
  return undefined;
}

/**
 * The answer's body as JSON, or null when it is no JSON or longer than
 * `maxBytes` (read no further than that, and reported once). A body that
 * cannot be read at all (the request was cancelled or the connection dropped
 * while reading) rejects instead: that is a failed request, not a malformed
 * answer.
 */
export async function readJsonBody(
  response: Response,
  maxBytes: number,
  what: string,
): Promise<unknown> {
  let text: string;
  try {
    text = await readBoundedText(response, maxBytes, what);
  } catch (error) {
    if (error instanceof BodyTooLargeError) return null;
    throw error;
  }
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
