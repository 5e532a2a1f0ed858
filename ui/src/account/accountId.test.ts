// @vitest-environment node
import { describe, expect, it } from "vitest";
import { shortAccountId } from "./accountId";

describe("shortAccountId", () => {
  it.each([
    ["a 36-character subject", "0f8e2c1a-7b4d-4e5f-9a6b-3c2d1e0f9a8b", "0f8e2c1a…1e0f9a8b"],
    ["21 characters", "abcdefghijklmnopqrstu", "abcdefgh…nopqrstu"],
    ["exactly 20 characters", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"],
    ["a short id", "op-7", "op-7"],
    ["an empty id", "", ""],
  ])("shows %s as %j", (_, id, shown) => {
    expect(shortAccountId(id)).toBe(shown);
  });
});
