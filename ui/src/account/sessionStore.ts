import { readStored, removeStored, writeStored } from "../foundation/storage";
import { storageKeys } from "../foundation/storageKeys";
import type { LogoutStamp } from "./types";

// The session survives restarts through these keys. Every access goes
// through the guarded storage helpers: with storage unavailable the session
// simply lives in memory, and nothing here throws.

/** The stored session token, or null. */
export function loadSessionToken(): string | null {
  return readStored("local", storageKeys.authToken);
}

export function storeSessionToken(token: string): void {
  writeStored("local", storageKeys.authToken, token);
}

export function removeSessionToken(): void {
  removeStored("local", storageKeys.authToken);
}

/** The sign-out stamp of this browsing session; 0 when none or unreadable. */
export function readLogoutStamp(): LogoutStamp {
  const text = readStored("session", storageKeys.lastExplicitLogoutAt);
  if (text === null || !/^\d+$/.test(text)) return 0;
  const seconds = Number(text);
  return Number.isSafeInteger(seconds) ? seconds : 0;
}

/** Writes the stamp as whole seconds; 0 clears it. */
export function writeLogoutStamp(seconds: LogoutStamp): void {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  writeStored("session", storageKeys.lastExplicitLogoutAt, String(whole));
}
