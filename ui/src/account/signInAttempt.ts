import { readStored, removeStored, writeStored } from "../foundation/storage";
import { storageKeys } from "../foundation/storageKeys";
import type { SignInAttempt } from "./types";

/** The only shape an attempt's state may have. */
export const attemptPattern = /^[a-f0-9]{64}$/;

// 32 bytes (256 bits) from the platform's cryptographic source: the state
// is what binds a callback to a sign-in this page started, so it must not
// be guessable by another page or program that sends the operator a link.
const attemptBytes = 32;

/** The pending attempt, or null when none is stored or the stored text is not one. */
export function readSignInAttempt(): SignInAttempt | null {
  const stored = readStored("local", storageKeys.authAttempt);
  return stored !== null && attemptPattern.test(stored) ? stored : null;
}

/** Creates a new attempt, replacing any earlier one, and stores it. */
export function createSignInAttempt(): SignInAttempt {
  const bytes = crypto.getRandomValues(new Uint8Array(attemptBytes));
  const attempt = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  writeStored("local", storageKeys.authAttempt, attempt);
  return attempt;
}

export function clearSignInAttempt(): void {
  removeStored("local", storageKeys.authAttempt);
}
