import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeToken } from "../../test/tokens";
import { storageKeys } from "../foundation/storageKeys";
import { clearProfileCache, readProfileCache, writeProfileCache } from "./profileCache";
import type { OperatorProfile } from "./types";

const ada = "sub-ada";
const bob = "sub-bob";
const adaToken = makeToken({ supertokens_id: ada });
const bobToken = makeToken({ supertokens_id: bob });
const badge = "0f8fad5b-d9cb-469f-a165-70867728950e";
const now = Date.parse("2026-02-01T10:00:00Z");

const current = storageKeys.profileCache;
const older = storageKeys.profileCacheV2;

function stored(key: string): unknown {
  const text = localStorage.getItem(key);
  return text === null ? null : JSON.parse(text);
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ now, toFake: ["Date"] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("writeProfileCache", () => {
  it("stores the account-bound record without the email", () => {
    const profile: OperatorProfile = {
      supertokens_id: ada,
      name: "Ada",
      email: "ada@x.test",
      activeMarquelleId: badge,
    };
    writeProfileCache(profile, adaToken);
    expect(stored(current)).toEqual({
      supertokens_id: ada,
      cachedAt: now,
      profile: { supertokens_id: ada, name: "Ada", activeMarquelleId: badge },
    });
  });

  it("leaves the badge key out when the profile has none", () => {
    writeProfileCache({ supertokens_id: ada, name: null }, adaToken);
    expect(stored(current)).toEqual({
      supertokens_id: ada,
      cachedAt: now,
      profile: { supertokens_id: ada, name: null },
    });
  });

  it.each([
    ["another account's token", bobToken],
    ["a token without subject", makeToken({ name: "Ada" })],
    ["no token", null],
  ])("stores nothing for %s", (_, token) => {
    writeProfileCache({ supertokens_id: ada, name: "Ada" }, token);
    expect(localStorage.getItem(current)).toBeNull();
  });

  it("removes the older key", () => {
    localStorage.setItem(older, "{}");
    writeProfileCache({ supertokens_id: ada, name: "Ada" }, adaToken);
    expect(localStorage.getItem(older)).toBeNull();
  });

  it("ignores a storage that refuses the write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => writeProfileCache({ supertokens_id: ada, name: "Ada" }, adaToken)).not.toThrow();
  });
});

describe("readProfileCache", () => {
  const record = (subject: string, profile: unknown, extra: object = {}) =>
    JSON.stringify({ supertokens_id: subject, cachedAt: 1, profile, ...extra });

  it("reads the account's profile back and rewrites it", () => {
    localStorage.setItem(current, record(ada, { name: "Ada", activeMarquelleId: badge }));
    expect(readProfileCache(adaToken)).toEqual({
      supertokens_id: ada,
      name: "Ada",
      activeMarquelleId: badge,
    });
    expect(stored(current)).toMatchObject({ cachedAt: now });
  });

  it("ignores another account's profile and leaves it in place", () => {
    localStorage.setItem(current, record(bob, { name: "Bob" }));
    expect(readProfileCache(adaToken)).toBeNull();
    expect(stored(current)).toMatchObject({ supertokens_id: bob });
  });

  it("binds the profile to the token's subject, not to the cached profile's", () => {
    localStorage.setItem(current, record(ada, { supertokens_id: bob, name: "Ada" }));
    expect(readProfileCache(adaToken)?.supertokens_id).toBe(ada);
  });

  it("moves the account's record from the older key once", () => {
    localStorage.setItem(
      older,
      JSON.stringify({ subject: ada, cachedAt: 1, profile: { name: "Ada" } }),
    );
    expect(readProfileCache(adaToken)).toEqual({ supertokens_id: ada, name: "Ada" });
    expect(localStorage.getItem(older)).toBeNull();
    expect(stored(current)).toEqual({
      supertokens_id: ada,
      cachedAt: now,
      profile: { supertokens_id: ada, name: "Ada" },
    });
  });

  it("removes another account's record under the older key and ignores it", () => {
    localStorage.setItem(older, record(bob, { name: "Bob" }));
    expect(readProfileCache(adaToken)).toBeNull();
    expect(localStorage.getItem(older)).toBeNull();
    expect(localStorage.getItem(current)).toBeNull();
  });

  it("removes the older key even when the current key answers", () => {
    localStorage.setItem(current, record(ada, { name: "Ada" }));
    localStorage.setItem(older, record(ada, { name: "Old Ada" }));
    expect(readProfileCache(adaToken)?.name).toBe("Ada");
    expect(localStorage.getItem(older)).toBeNull();
  });

  it.each([
    ["no JSON", "{broken"],
    ["JSON null", "null"],
    ["a list", "[]"],
    [
      "a text cachedAt",
      JSON.stringify({ supertokens_id: ada, cachedAt: "1", profile: { name: "A" } }),
    ],
    ["no cachedAt", JSON.stringify({ supertokens_id: ada, profile: { name: "A" } })],
    ["no binding", JSON.stringify({ cachedAt: 1, profile: { name: "A" } })],
    [
      "a present but unusable supertokens_id beside subject",
      JSON.stringify({ supertokens_id: null, subject: ada, cachedAt: 1, profile: { name: "A" } }),
    ],
    ["a profile without name", record(ada, { activeMarquelleId: badge })],
    ["no profile", JSON.stringify({ supertokens_id: ada, cachedAt: 1 })],
  ])("ignores a record with %s", (_, text) => {
    localStorage.setItem(current, text);
    expect(readProfileCache(adaToken)).toBeNull();
  });

  it.each([
    ["a token without subject", makeToken({ name: "Ada" })],
    ["no token", null],
  ])("gives nothing for %s", (_, token) => {
    localStorage.setItem(current, record(ada, { name: "Ada" }));
    expect(readProfileCache(token)).toBeNull();
  });

  it("gives nothing when storage refuses to be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(readProfileCache(adaToken)).toBeNull();
  });
});

describe("clearProfileCache", () => {
  it("removes both keys", () => {
    localStorage.setItem(current, "{}");
    localStorage.setItem(older, "{}");
    clearProfileCache();
    expect(localStorage.length).toBe(0);
  });
});
