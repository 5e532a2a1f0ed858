import { readStoredJson, removeStored, writeStoredJson, type StorageArea } from "./storage";

/** How one versioned record is read, with its one older version. */
export interface StoredRecordVersions<T> {
  area: StorageArea;
  /** Key of the current version. */
  key: string;
  /** Key of the older version, read only when the current one is missing or invalid. */
  olderKey: string;
  /** The record from the current version's JSON, or null when it does not count. */
  parse: (value: unknown) => T | null;
  /** The record from the older version's JSON, or null when it does not count. */
  convertOlder: (value: unknown) => T | null;
  /** The current version's JSON for a record; the record itself by default. */
  encode?: (record: T) => unknown;
}

/**
 * Reads a versioned record, moving an older version forward on the way: the
 * older key is removed at every read, so it is read at most once, and a record
 * converted from it is written under the current key. Returns null when
 * neither version holds a record that counts.
 */
export function readMigratedRecord<T>(versions: StoredRecordVersions<T>): T | null {
  const { area, key, olderKey } = versions;
  const current = readStoredJson(area, key);
  const older = readStoredJson(area, olderKey);
  removeStored(area, olderKey);
  const record = current === undefined ? null : versions.parse(current);
  if (record !== null || older === undefined) return record;
  const converted = versions.convertOlder(older);
  if (converted !== null) {
    writeStoredJson(area, key, versions.encode ? versions.encode(converted) : converted);
  }
  return converted;
}
