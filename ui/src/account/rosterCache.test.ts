import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { storeImage } from "../../test/accountCore";
import { makeToken } from "../../test/tokens";
import { storageKeys } from "../foundation/storageKeys";
import { clearRosterCache, readRosterCache, writeRosterCache } from "./rosterCache";
import type { RobotRecord } from "./types";

const ada = "sub-ada";
const adaToken = makeToken({ supertokens_id: ada });
const bobToken = makeToken({ supertokens_id: "sub-bob" });
const now = Date.parse("2026-02-01T10:00:00Z");
const current = storageKeys.operatorTessirodsCache;
const older = storageKeys.operatorTessirodsCacheV2;

const pelkor: RobotRecord = {
  id: "TSD-9651",
  name: "PELKOR",
  unitClass: "FIELD TESSIROD",
  availability: "online",
  accessBasis: "operator",
  accessDetail: "CITY OPERATOR VERIFIED",
  image: storeImage("pelkor"),
};

const rental: RobotRecord = {
  id: "TSD-1851",
  name: "GRESHAWK",
  unitClass: "FIELD TESSIROD",
  availability: "maintenance",
  accessBasis: "renter",
  accessDetail: "LEASE SLOT",
  image: null,
  expiresAt: "2026-02-01T12:00:00.000Z",
  accessStartsAt: "2026-02-01T11:00:00.000Z",
  leaseId: "lease-1",
};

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

describe("writeRosterCache", () => {
  it("stores the robots bound to the account, without picture addresses", () => {
    writeRosterCache([pelkor, rental], adaToken);
    expect(stored(current)).toEqual({
      supertokens_id: ada,
      cachedAt: now,
      robots: [{ ...pelkor, image: null }, rental],
    });
  });

  it("stores nothing for a token without subject", () => {
    writeRosterCache([pelkor], makeToken({ name: "Ada" }));
    expect(localStorage.getItem(current)).toBeNull();
  });
});

describe("readRosterCache", () => {
  it("reads the robots back as they were written, pictures aside", () => {
    writeRosterCache([pelkor, rental], adaToken);
    expect(readRosterCache(adaToken)).toEqual([{ ...pelkor, image: null }, rental]);
  });

  it("shows no picture even when a record still holds one", () => {
    localStorage.setItem(
      current,
      JSON.stringify({ supertokens_id: ada, cachedAt: 1, robots: [pelkor] }),
    );
    expect(readRosterCache(adaToken)).toEqual([{ ...pelkor, image: null }]);
  });

  it("drops robots that no longer parse and keeps the rest", () => {
    localStorage.setItem(
      current,
      JSON.stringify({ supertokens_id: ada, cachedAt: 1, robots: [{ id: "TSD-1" }, rental, "x"] }),
    );
    expect(readRosterCache(adaToken)).toEqual([rental]);
    expect(stored(current)).toMatchObject({ robots: [rental] });
  });

  it("moves the account's older record to the current key once", () => {
    localStorage.setItem(
      older,
      JSON.stringify({ supertokens_id: ada, cachedAt: 1, robots: [rental] }),
    );
    expect(readRosterCache(adaToken)).toEqual([rental]);
    expect(localStorage.getItem(older)).toBeNull();
    expect(stored(current)).toEqual({ supertokens_id: ada, cachedAt: now, robots: [rental] });
    // Read again: the same robots, now from the current key.
    expect(readRosterCache(adaToken)).toEqual([rental]);
  });

  it("accepts the older layout's subject binding", () => {
    localStorage.setItem(older, JSON.stringify({ subject: ada, cachedAt: 1, robots: [rental] }));
    expect(readRosterCache(adaToken)).toEqual([rental]);
  });

  it("removes another account's older record and ignores it", () => {
    localStorage.setItem(
      older,
      JSON.stringify({ supertokens_id: "sub-bob", cachedAt: 1, robots: [rental] }),
    );
    expect(readRosterCache(adaToken)).toEqual([]);
    expect(localStorage.getItem(older)).toBeNull();
    expect(localStorage.getItem(current)).toBeNull();
  });

  it("ignores another account's record", () => {
    writeRosterCache([rental], bobToken);
    expect(readRosterCache(adaToken)).toEqual([]);
  });

  it.each([
    ["no JSON", "not json"],
    ["robots that are no list", JSON.stringify({ supertokens_id: ada, cachedAt: 1, robots: {} })],
    ["a text cachedAt", JSON.stringify({ supertokens_id: ada, cachedAt: "now", robots: [rental] })],
    [
      "a robot with an invalid picture",
      JSON.stringify({
        supertokens_id: ada,
        cachedAt: 1,
        robots: [rental, { ...pelkor, image: { url: "https://evil.test/a", expiresAt: "x" } }],
      }),
    ],
  ])("gives an empty list for a record with %s", (_, text) => {
    localStorage.setItem(current, text);
    expect(readRosterCache(adaToken)).toEqual([]);
  });
});

describe("clearRosterCache", () => {
  it("removes both keys", () => {
    localStorage.setItem(current, "{}");
    localStorage.setItem(older, "{}");
    clearRosterCache();
    expect(localStorage.length).toBe(0);
  });
});
