// @vitest-environment node
import { beforeEach, describe, expect, it } from "vitest";
import { expectConsole } from "../../test/console";
import { forgetLimitReports } from "../foundation/intakeLimits";
import { asObject, firstFlag, firstText, isUuid, readJsonBody } from "./fields";

describe("asObject", () => {
  it.each([
    [{ a: 1 }, true],
    [[], false],
    [null, false],
    ["text", false],
    [3, false],
  ])("%j is an object: %s", (value, expected) => {
    expect(asObject(value) !== null).toBe(expected);
  });
});

describe("isUuid", () => {
  it.each([
    ["0f8fad5b-d9cb-469f-a165-70867728950e", true],
    ["0F8FAD5B-D9CB-469F-A165-70867728950E", true],
    ["0f8fad5b-d9cb-469f-a165-70867728950", false],
    ["0f8fad5bd9cb469fa16570867728950e", false],
    [" 0f8fad5b-d9cb-469f-a165-70867728950e", false],
    ["0f8fad5b-d9cb-469f-a165-70867728950e\n", false],
    ["zf8fad5b-d9cb-469f-a165-70867728950e", false],
    [42, false],
  ])("%j: %s", (value, expected) => {
    expect(isUuid(value)).toBe(expected);
  });
});

describe("firstText", () => {
  it.each([
    ["the first usable key in the order given", { b: "B", a: "A" }, ["a", "b"], "A"],
    ["trimmed", { a: "  x  " }, ["a"], "x"],
    ["skipping blank texts", { a: "   ", b: "B" }, ["a", "b"], "B"],
    ["a finite number as its decimal text", { a: 1851 }, ["a"], "1851"],
    ["a fraction as its decimal text", { a: 0.5 }, ["a"], "0.5"],
    ["skipping non-finite numbers", { a: Number.NaN, b: "B" }, ["a", "b"], "B"],
    [
      "skipping booleans, null, lists and objects",
      { a: true, b: null, c: [], d: {} },
      ["a", "b", "c", "d"],
      undefined,
    ],
    ["none for missing keys", {}, ["a"], undefined],
    ["never an inherited property", {}, ["constructor", "toString"], undefined],
  ])("%s", (_, object, keys, expected) => {
    expect(firstText(object, ...keys)).toBe(expected);
  });
});

describe("firstFlag", () => {
  it.each([
    [{ a: "true", b: false }, ["a", "b"], false],
    [{ a: true, b: false }, ["a", "b"], true],
    [{ a: 1 }, ["a"], undefined],
    [{}, ["a"], undefined],
  ])("%j over %j: %s", (object, keys, expected) => {
    expect(firstFlag(object, ...keys)).toBe(expected);
  });
});

describe("readJsonBody", () => {
  beforeEach(() => forgetLimitReports());

  it.each([
    ['{"a":1}', { a: 1 }],
    ["[1,2]", [1, 2]],
    ["<html>Bad Gateway</html>", null],
    ["", null],
    ['{"cut": ', null],
  ])("%j reads as %j", async (text, expected) => {
    await expect(readJsonBody(new Response(text), 64, "test answer")).resolves.toEqual(expected);
  });

  it("rejects when the body cannot be read, rather than calling it no JSON", async () => {
    const body = new ReadableStream({
      pull(controller) {
        controller.error(new Error("connection reset"));
      },
    });
    await expect(readJsonBody(new Response(body), 64, "test answer")).rejects.toThrow(
      "connection reset",
    );
  });

  it.each([
    { what: "a body at the limit", length: 64, expected: "s".repeat(56) },
    { what: "a body one byte past it", length: 65, expected: null },
  ])("reads $what as $expected", async ({ length, expected }) => {
    if (expected === null) expectConsole("warn", "test answer");
    // {"s":"…"} with the text filling the body to `length` bytes.
    const text = JSON.stringify({ s: "s".repeat(length - 8) });
    expect(text).toHaveLength(length);
    const answer = await readJsonBody(new Response(text), 64, "test answer");
    expect(answer === null ? null : (answer as { s: string }).s).toBe(expected);
  });
});
