import { beforeEach, describe, expect, it, vi } from "vitest";
import { storageKeys } from "../foundation/storageKeys";
import {
  loadSessionToken,
  readLogoutStamp,
  removeSessionToken,
  storeSessionToken,
  writeLogoutStamp,
} from "./sessionStore";
import { clearSignInAttempt, createSignInAttempt, readSignInAttempt } from "./signInAttempt";

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe("the sign-out stamp", () => {
  it.each<[string, string | null, number]>([
    ["whole seconds", "1700000000", 1700000000],
    ["the cleared stamp", "0", 0],
    ["no stamp", null, 0],
    ["an empty text", "", 0],
    ["a negative number", "-5", 0],
    ["a fraction", "1.5", 0],
    ["text", "yesterday", 0],
    ["a number past the safe range", "99999999999999999999", 0],
  ])("reads %s", (_name, stored, expected) => {
    if (stored !== null) sessionStorage.setItem(storageKeys.lastExplicitLogoutAt, stored);
    expect(readLogoutStamp()).toBe(expected);
  });

  it.each<[number, string]>([
    [1700000000.9, "1700000000"],
    [0, "0"],
    [-3, "0"],
    [Number.NaN, "0"],
  ])("writes %s as %s in session storage", (seconds, text) => {
    writeLogoutStamp(seconds);
    expect(sessionStorage.getItem(storageKeys.lastExplicitLogoutAt)).toBe(text);
    expect(localStorage.length).toBe(0);
  });
});

describe("the session token", () => {
  it("is kept as given, and removed", () => {
    storeSessionToken(" a.b.c ");
    expect(localStorage.getItem(storageKeys.authToken)).toBe(" a.b.c ");
    expect(loadSessionToken()).toBe(" a.b.c ");
    removeSessionToken();
    expect(loadSessionToken()).toBeNull();
  });

  it("lives without storage", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => storeSessionToken("a.b.c")).not.toThrow();
    expect(loadSessionToken()).toBeNull();
    expect(readLogoutStamp()).toBe(0);
  });
});

describe("the sign-in attempt", () => {
  it("is 32 random bytes written as lower-case hex, and stored", () => {
    const random = vi.spyOn(crypto, "getRandomValues");
    const attempt = createSignInAttempt();
    expect(random).toHaveBeenCalledTimes(1);
    const bytes = random.mock.results[0]?.value as Uint8Array;
    expect(bytes).toHaveLength(32);
    expect(attempt).toBe(Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join(""));
    expect(attempt).toMatch(/^[a-f0-9]{64}$/);
    expect(readSignInAttempt()).toBe(attempt);
    expect(createSignInAttempt()).not.toBe(attempt);
  });

  it("is created even when it cannot be stored", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(createSignInAttempt()).toMatch(/^[a-f0-9]{64}$/);
  });

  it.each([
    ["upper-case digits", "A".repeat(64)],
    ["too few digits", "a".repeat(63)],
    ["too many digits", "a".repeat(65)],
    ["other letters", "z".repeat(64)],
    ["an empty text", ""],
  ])("is not read from %s", (_name, stored) => {
    localStorage.setItem(storageKeys.authAttempt, stored);
    expect(readSignInAttempt()).toBeNull();
  });

  it("is cleared", () => {
    createSignInAttempt();
    clearSignInAttempt();
    expect(localStorage.getItem(storageKeys.authAttempt)).toBeNull();
  });
});
