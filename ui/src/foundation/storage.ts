// Guarded access to the web view's storage. Storage can be missing (no
// window), disabled by policy (the accessor itself throws), full (writes
// throw) or hold text that another program version wrote. None of that may
// blank the page, so every access here swallows the failure: reads yield
// nothing and writes report false.

/** Which of the web view's two storages: kept across runs, or for this run. */
export type StorageArea = "local" | "session";

function storageOf(area: StorageArea): Storage | null {
  try {
    if (typeof window === "undefined") return null;
    // Reading the property throws a SecurityError when storage is disabled.
    return area === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

/** The stored text, or null when absent or unreadable. */
export function readStored(area: StorageArea, key: string): string | null {
  try {
    return storageOf(area)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores the text; false when storage refused it (quota, disabled, no window). */
export function writeStored(area: StorageArea, key: string, value: string): boolean {
  const storage = storageOf(area);
  if (storage === null) return false;
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/** Removes the key; a storage that refuses is left as it is. */
export function removeStored(area: StorageArea, key: string): void {
  try {
    storageOf(area)?.removeItem(key);
  } catch {
    // Nothing to contain: the key simply stays.
  }
}

/**
 * The parsed JSON stored under the key; undefined when it is absent, empty,
 * unreadable or not JSON. JSON null comes back as null, and callers check
 * the shape of whatever they get.
 */
export function readStoredJson(area: StorageArea, key: string): unknown {
  const text = readStored(area, key);
  if (text === null || text === "") return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** Stores the value as JSON; false when it cannot be written as JSON or stored. */
export function writeStoredJson(area: StorageArea, key: string, value: unknown): boolean {
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    // Cycles and BigInt values cannot be written as JSON.
    return false;
  }
  return text !== undefined && writeStored(area, key, text);
}
