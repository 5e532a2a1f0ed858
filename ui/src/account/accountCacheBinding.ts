import { asObject, ownField, type JsonObject } from "./fields";

/**
 * The cache record when it belongs to the account `subject`: an object with
 * a numeric `cachedAt`, bound by its `supertokens_id` or, in records of the
 * older layout, by its `subject`. Null otherwise, so that one account never
 * sees another's cached profile or robots on a shared computer.
 */
export function boundCacheRecord(value: unknown, subject: string | null): JsonObject | null {
  const record = asObject(value);
  if (record === null || subject === null) return null;
  if (typeof ownField(record, "cachedAt") !== "number") return null;
  const owner = Object.hasOwn(record, "supertokens_id")
    ? ownField(record, "supertokens_id")
    : ownField(record, "subject");
  return owner === subject ? record : null;
}
