import { afterEach, describe, expect, it, vi } from "vitest";
import {
  readStored,
  readStoredJson,
  removeStored,
  writeStored,
  writeStoredJson,
  type StorageArea,
} from "./storage";

afterEach(() => {
  // Storage failures are faked with spies; lift them before cleaning up.
  vi.restoreAllMocks();
  localStorage.clear();
  sessionStorage.clear();
});

const areas: [StorageArea, Storage][] = [
  ["local", localStorage],
  ["session", sessionStorage],
];

describe.each(areas)("the %s storage", (area, storage) => {
  it("writes, reads and removes texts in that storage only", () => {
    expect(writeStored(area, "tormvale.k", "v")).toBe(true);
    expect(storage.getItem("tormvale.k")).toBe("v");
    const other = storage === localStorage ? sessionStorage : localStorage;
    expect(other.getItem("tormvale.k")).toBeNull();
    expect(readStored(area, "tormvale.k")).toBe("v");
    removeStored(area, "tormvale.k");
    expect(readStored(area, "tormvale.k")).toBeNull();
  });
});

describe("readStoredJson", () => {
  it.each([
    ["an object", '{"a":1}', { a: 1 }],
    ["JSON null", "null", null],
    ["a number", "7", 7],
    ["nothing", null, undefined],
    ["an empty text", "", undefined],
    ["broken JSON", '{"a":', undefined],
    ["a bare word", "undefined", undefined],
  ])("reads %s", (_name, text, expected) => {
    if (text !== null) localStorage.setItem("tormvale.k", text);
    expect(readStoredJson("local", "tormvale.k")).toEqual(expected);
  });
});

describe("writeStoredJson", () => {
  it("stores the JSON text", () => {
    expect(writeStoredJson("local", "tormvale.k", { a: [1, "x"] })).toBe(true);
    expect(localStorage.getItem("tormvale.k")).toBe('{"a":[1,"x"]}');
  });

  it.each([
    [
      "a cycle",
      () => {
        const cyclic: Record<string, unknown> = {};
        cyclic.self = cyclic;
        return cyclic;
      },
    ],
    ["a BigInt", () => ({ n: 1n })],
    ["undefined", () => undefined],
  ])("refuses %s and stores nothing", (_name, value) => {
    expect(writeStoredJson("local", "tormvale.k", value())).toBe(false);
    expect(localStorage.getItem("tormvale.k")).toBeNull();
  });
});

describe("a storage that fails", () => {
  const failures: [string, () => void][] = [
    [
      "disabled",
      () => {
        vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
          throw new DOMException("Storage is disabled", "SecurityError");
        });
      },
    ],
    [
      "throwing on every call",
      () => {
        for (const method of ["getItem", "setItem", "removeItem"] as const) {
          vi.spyOn(Storage.prototype, method).mockImplementation(() => {
            throw new DOMException("Storage is broken", "UnknownError");
          });
        }
      },
    ],
    [
      "full",
      () => {
        vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
          throw new DOMException("The quota has been exceeded", "QuotaExceededError");
        });
      },
    ],
  ];

  it.each(failures)("when %s: writes report false and nothing throws", (_name, fail) => {
    localStorage.setItem("tormvale.k", '"kept"');
    fail();
    expect(writeStored("local", "tormvale.k", "v")).toBe(false);
    expect(writeStoredJson("local", "tormvale.k", { a: 1 })).toBe(false);
    expect(() => removeStored("local", "tormvale.k")).not.toThrow();
    expect(["kept", undefined]).toContainEqual(readStoredJson("local", "tormvale.k"));
  });

  it("when disabled reads nothing", () => {
    localStorage.setItem("tormvale.k", "v");
    failures[0]?.[1]();
    expect(readStored("local", "tormvale.k")).toBeNull();
    expect(readStoredJson("local", "tormvale.k")).toBeUndefined();
  });
});
