// @vitest-environment node
import fc from "fast-check";
import { createContext, runInContext } from "node:vm";
import { describe, expect, it } from "vitest";
import {
  compileSafePattern,
  compileSafePatternOrRefuse,
  maxPatternLength,
  tooLarge,
} from "./safePattern";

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
  // Escaped punctuation stands for itself, as devices write it.
  ["^\\S+\\@\\S+$", ["ops@tormvale", "ops@", "a b@c", "x@y@z"]],
  ["^[A-Z0-9\\_]+$", ["AB_12", "AB-12", "_", ""]],
  ["^\\#[0-9]+$", ["#42", "42", "#", "##1"]],
  ["^[\\w\\.\\,\\:]+$", ["a.b,c:d", "a;b", "..", " "]],
  ["^\\d+\\%$", ["50%", "%", "5%%", "50"]],
  ["[\\!-\\/]\\ \\~\\<\\>", ["! ~<>", "/ ~<>", "0 ~<>"]],
  ["\\é\\\"\\'\\`", ["é\"'`", "e\"'`"]],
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
    ["a pattern one past the length limit", "a".repeat(maxPatternLength + 1)],
    ["a repetition too large to build", "(a{1000}){1000}"],
    ["an escaped letter", "\\q"],
    ["an escaped digit", "\\9"],
    // An empty group adds no state however often it is repeated: the work
    // of compiling is bounded all the same, and counts past the longest
    // draft are refused before any work.
    ["an empty group repeated a million times", "(?:(?:){1000}){1000}"],
    ["an empty group repeated 3.6 billion times", "(?:(?:){60000}){60000}"],
    ["the largest count the page's engine takes", "(){9007199254740991}"],
    ["a count one past the limit", "a{1001}"],
    ["an upper count one past the limit", "a{0,1001}"],
    ["a machine past the state limit", "(?:[a-z]?){1500}"],
  ])("refuses %s", (_, pattern) => {
    expect(compileSafePattern(pattern)).toBeNull();
  });

  it.each([
    ["a pattern at the length limit", "a".repeat(maxPatternLength)],
    ["a count at the limit", "a{1000}"],
    [
      "an alternation of 249 country codes",
      Array.from(
        { length: 249 },
        (_, i) =>
          `${String.fromCharCode(65 + (i % 26))}${String.fromCharCode(65 + Math.floor(i / 26))}`,
      ).join("|"),
    ],
  ])("compiles %s", (_, pattern) => {
    expect(compileSafePattern(pattern)).not.toBeNull();
  });
});

// Patterns built from the syntax the safe engine runs, each checked against
// drafts over the same characters: whatever the page's engine accepts, the
// safe engine compiles, and both give the same answer on every draft.
const characters = ["a", "b", "1", " ", "@", ".", ",", ":", "_", "#", "%", "-", "\n"];
const atom: fc.Arbitrary<string> = fc.constantFrom(
  "a",
  "b",
  "1",
  "@",
  "_",
  "#",
  "%",
  ":",
  ",",
  " ",
  ".",
  "\\@",
  "\\.",
  "\\_",
  "\\#",
  "\\%",
  "\\,",
  "\\:",
  "\\-",
  "\\ ",
  "\\d",
  "\\D",
  "\\w",
  "\\W",
  "\\s",
  "\\S",
  "[a-b]",
  "[^a]",
  "[\\w\\.\\,\\:]",
  "[A-Z0-9\\_]",
  "[\\#-\\%]",
  "[\\-a]",
);
const quantifier = fc.constantFrom("", "", "?", "*", "+", "{2}", "{0,2}", "{1,}", "+?", "*?");
const pattern: fc.Arbitrary<string> = fc.letrec<{ expr: string; term: string }>((tie) => ({
  term: fc.oneof(
    { depthSize: "small", withCrossShrink: true },
    fc.tuple(atom, quantifier).map(([a, q]) => a + q),
    fc.constantFrom("^", "$", "\\b", "\\B"),
    fc
      .tuple(fc.constantFrom("(?:", "(", "(?<g>"), tie("expr"), quantifier)
      .map(([open, inner, q]) => `${open}${inner})${q}`),
  ),
  expr: fc
    .array(
      fc.array(tie("term"), { maxLength: 4 }).map((terms) => terms.join("")),
      {
        minLength: 1,
        maxLength: 3,
      },
    )
    .map((options) => options.join("|")),
})).expr;
const draft = fc.array(fc.constantFrom(...characters), { maxLength: 10 }).map((c) => c.join(""));

// The page's engine backtracks, so some generated patterns, such as
// `(?:(?:|a?){2}\D*|)+?\b%`, take it minutes on a ten-character draft: the
// very runaway the safe engine exists to avoid. Its answers are read under a
// time limit, and a pattern it cannot answer in time is passed over.
const nativeBudgetMs = 250;
const nativeContext = createContext({});

/** The page's engine's answers on the drafts, or null when it ran out of time. */
function nativeAnswers(text: string, drafts: string[]): boolean[] | null {
  try {
    return runInContext(
      `(() => { const re = new RegExp(${JSON.stringify(text)}); return ${JSON.stringify(drafts)}.map((d) => re.test(d)); })()`,
      nativeContext,
      { timeout: nativeBudgetMs },
    ) as boolean[];
  } catch (e) {
    if ((e as { code?: string }).code === "ERR_SCRIPT_EXECUTION_TIMEOUT") return null;
    throw e;
  }
}

describe("compileSafePattern against the page's engine", () => {
  it("compiles what the page's engine takes and agrees on every draft", () => {
    fc.assert(
      fc.property(pattern, fc.array(draft, { minLength: 1, maxLength: 8 }), (text, drafts) => {
        try {
          new RegExp(text);
        } catch {
          return;
        }
        // Only a pattern past the machine's limits may be refused.
        const safe = compileSafePatternOrRefuse(text);
        if ("refused" in safe) {
          expect(safe.refused, text).toBe(tooLarge);
          return;
        }
        const native = nativeAnswers(text, drafts);
        if (native === null) return;
        drafts.forEach((d, i) => expect([text, d, safe.test(d)]).toEqual([text, d, native[i]]));
      }),
      {
        numRuns: 2_000,
        examples: [
          ["(?:(?:|a?){2}(?:\\D*)|)+?\\b%|$\\B", ["a.b,:#%-_a@", "a%"]],
          // Nested counted repeats past the machine's size.
          [
            "(?:(?:(?:(?:(?:a{0,2}|aa?a{2}|a?a?a{0,2}a{0,2})+?a?){2})+?|(?:|a?a+(?:|(?:a{1,}a*?a+?|a{0,2}a*?a+?a{1,}|a+?)+a+?a{0,2})+|a{0,2}a+){1,}){2}(?:a+?)|(?:a*?a*a*a?|a*?(?:aa*?){1,}a{0,2}a+?|a{0,2}){0,2}a*a){0,2}|",
            [""],
          ],
        ],
      },
    );
    // Two thousand generated patterns, each compiled and run over its drafts,
    // take seconds on an idle machine and several times that on a busy one.
  }, 120_000);
});
