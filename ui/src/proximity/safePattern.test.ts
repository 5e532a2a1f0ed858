import { describe, expect, it } from "vitest";
import { compileSafePattern } from "./safePattern";

// The safe engine must agree with the page's own engine on every pattern it
// compiles: a device's pattern means the same on both.
const agreeing: [string, string[]][] = [
  ["^[A-Z0-9-]+$", ["AB-12", "ab", "", "A B", "-"]],
  ["\\d{3,4}", ["12", "123", "x1234y", "12a34"]],
  ["^(?:ab|cd)*e?$", ["", "abcd", "abce", "abc", "e", "cdab e"]],
  ["colou?r", ["color", "colour", "colouur"]],
  ["^\\w+@\\w+\\.\\w{2,}$", ["a@b.co", "a@b.c", "@b.co"]],
  ["[^\\s]", ["   ", " x "]],
  ["\\bcat\\b", ["cat", "concat", "a cat!", "cats"]],
  ["a.c", ["abc", "a\nc", "ac"]],
  ["^(?<year>\\d{4})-\\d{2}$", ["2024-05", "24-05"]],
  ["x{2}y{0,1}z{1,}?", ["xxz", "xxyzz", "xyz"]],
  ["[a-c\\-]", ["-", "d", "b"]],
  ["\\x41\\u0042", ["AB", "ab"]],
];

describe("compileSafePattern", () => {
  it.each(agreeing)("%s matches as the page's engine does", (pattern, texts) => {
    const safe = compileSafePattern(pattern);
    expect(safe).not.toBeNull();
    for (const text of texts)
      expect([text, safe?.test(text)]).toEqual([text, new RegExp(pattern).test(text)]);
  });

  it.each([
    ["an invalid pattern", "(ab"],
    ["a back-reference", "(a)\\1"],
    ["a look-behind", "(?<=a)b"],
    ["a lone brace", "a{"],
    ["a pattern over 256 characters", "a".repeat(257)],
    ["a repetition too large to build", "(a{1000}){1000}"],
  ])("refuses %s", (_, pattern) => {
    expect(compileSafePattern(pattern)).toBeNull();
  });
});
