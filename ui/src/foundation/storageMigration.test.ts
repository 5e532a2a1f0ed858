import { afterEach, describe, expect, it, vi } from "vitest";
import { readMigratedRecord, type StoredRecordVersions } from "./storageMigration";

// A record in the shape of the account caches: the current version names its
// account "subject_id", the older one "subject", and a record counts only for
// the signed-in account.
interface Cached {
  subject_id: string;
  value: number;
}

const key = "tormvale.example_cache.v3";
const olderKey = "tormvale.example_cache.v2";

function versionsFor(subject: string): StoredRecordVersions<Cached> {
  const field = (value: unknown, name: string): unknown =>
    typeof value === "object" && value !== null ? (value as Record<string, unknown>)[name] : null;
  return {
    area: "local",
    key,
    olderKey,
    parse: (value) => {
      const amount = field(value, "value");
      return field(value, "subject_id") === subject && typeof amount === "number"
        ? { subject_id: subject, value: amount }
        : null;
    },
    convertOlder: (value) => {
      const amount = field(value, "value");
      return field(value, "subject") === subject && typeof amount === "number"
        ? { subject_id: subject, value: amount }
        : null;
    },
  };
}

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("readMigratedRecord", () => {
  it("moves an older record forward once: converted, rewritten, removed", () => {
    localStorage.setItem(olderKey, JSON.stringify({ subject: "u1", value: 7 }));
    expect(readMigratedRecord(versionsFor("u1"))).toEqual({ subject_id: "u1", value: 7 });
    expect(localStorage.getItem(olderKey)).toBeNull();
    expect(JSON.parse(localStorage.getItem(key) ?? "null")).toEqual({ subject_id: "u1", value: 7 });
    // The second read finds the current version only.
    const getItem = vi.spyOn(Storage.prototype, "getItem");
    expect(readMigratedRecord(versionsFor("u1"))).toEqual({ subject_id: "u1", value: 7 });
    expect(getItem).toHaveReturnedWith(JSON.stringify({ subject_id: "u1", value: 7 }));
  });

  it.each([
    ["another account's", JSON.stringify({ subject: "u2", value: 7 })],
    ["an unreadable", "{subject"],
    ["a wrongly shaped", JSON.stringify({ subject: "u1", value: "7" })],
  ])("removes %s older record and ignores it", (_name, text) => {
    localStorage.setItem(olderKey, text);
    expect(readMigratedRecord(versionsFor("u1"))).toBeNull();
    expect(localStorage.getItem(olderKey)).toBeNull();
    expect(localStorage.getItem(key)).toBeNull();
  });

  it("prefers the current record and still removes the older one", () => {
    localStorage.setItem(key, JSON.stringify({ subject_id: "u1", value: 3 }));
    localStorage.setItem(olderKey, JSON.stringify({ subject: "u1", value: 7 }));
    expect(readMigratedRecord(versionsFor("u1"))).toEqual({ subject_id: "u1", value: 3 });
    expect(localStorage.getItem(olderKey)).toBeNull();
  });

  it("falls back to the older record when the current one does not count", () => {
    localStorage.setItem(key, JSON.stringify({ subject_id: "u2", value: 3 }));
    localStorage.setItem(olderKey, JSON.stringify({ subject: "u1", value: 7 }));
    expect(readMigratedRecord(versionsFor("u1"))).toEqual({ subject_id: "u1", value: 7 });
    expect(JSON.parse(localStorage.getItem(key) ?? "null")).toEqual({ subject_id: "u1", value: 7 });
  });

  it("writes the encoded form when an encoder is given", () => {
    localStorage.setItem(olderKey, JSON.stringify({ subject: "u1", value: 7 }));
    readMigratedRecord({ ...versionsFor("u1"), encode: (r) => ({ ...r, cachedAt: 1 }) });
    expect(JSON.parse(localStorage.getItem(key) ?? "null")).toEqual({
      subject_id: "u1",
      value: 7,
      cachedAt: 1,
    });
  });

  it("returns the converted record when storage refuses the rewrite", () => {
    localStorage.setItem(olderKey, JSON.stringify({ subject: "u1", value: 7 }));
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded", "QuotaExceededError");
    });
    expect(readMigratedRecord(versionsFor("u1"))).toEqual({ subject_id: "u1", value: 7 });
  });

  it("gives null with nothing stored", () => {
    expect(readMigratedRecord(versionsFor("u1"))).toBeNull();
  });
});
