import { describe, expect, it } from "vitest";
import {
  activeInputOf,
  inNumericRange,
  isDraftValid,
  readCloudMenu,
  readPaymentIntent,
  readRoster,
  signalLevel,
} from "./menu";
import { menuOf } from "./testSupport";
import type { CloudMenuInput } from "./types";

/** An item nested `depth` levels below the top (depth 0 is a top-level item). */
function nested(depth: number): unknown {
  let item: Record<string, unknown> = { id: `i${depth}`, label: "X", rowLabel: null };
  for (let d = depth - 1; d >= 0; d -= 1) item = { id: `i${d}`, label: "X", children: [item] };
  return item;
}

const action = { id: "a", label: "A", rowLabel: "EXECUTION", interaction: { kind: "action" } };

describe("readCloudMenu", () => {
  it.each<[string, unknown]>([
    ["a plain menu", menuOf([action])],
    ["no items", menuOf([])],
    ["a missing row label", menuOf([{ id: "a", label: "A" }])],
    ["an item 8 levels down (9 levels)", menuOf([nested(8)])],
    ["an input of 256 characters", menuOf([inputItem({ mode: "text", maxLength: 256 })])],
    ["a pattern that does not compile", menuOf([inputItem({ mode: "text", allowedPattern: "(" })])],
    // The rule of an entry concerns that entry: the menu stays usable.
    ["an input of 257 characters", menuOf([inputItem({ mode: "text", maxLength: 257 })])],
    ["an input of unknown mode", menuOf([inputItem({ mode: "date" })])],
    ["an input without a mode", menuOf([inputItem({})])],
  ])("accepts %s", (_, menu) => {
    expect(readCloudMenu(menu, "CLV-1")).not.toBeNull();
  });

  it.each<[string, unknown]>([
    ["no menu", null],
    ["protocol 2", { ...menuOf([]), protocolVersion: 2 }],
    ["a menu of another device", menuOf([], "CLV-2")],
    ["no menu version", { ...menuOf([]), menuVersion: 3 }],
    ["items that are not a list", { ...menuOf([]), items: {} }],
    ["an item 9 levels down (10 levels)", menuOf([nested(9)])],
    ["an empty item id", menuOf([{ ...action, id: "" }])],
    ["an unknown row label", menuOf([{ ...action, rowLabel: "BUY" }])],
    ["an unknown interaction", menuOf([{ ...action, interaction: { kind: "launch" } }])],
    [
      "a toggle value that is text",
      menuOf([{ ...action, interaction: { kind: "toggle", currentValue: "on" } }]),
    ],
    ["details that are not text", menuOf([{ ...action, details: ["a"] }])],
    ["a prompt that is not lines", menuOf([inputItem({ mode: "text", prompt: "X" } as never)])],
    ["a bad child", menuOf([{ ...action, children: [{ id: 4 }] }])],
  ])("refuses %s", (_, menu) => {
    expect(readCloudMenu(menu, "CLV-1")).toBeNull();
  });
});

function inputItem(input: Partial<CloudMenuInput>) {
  return { id: "in", label: "IN", rowLabel: null, interaction: { kind: "input", input } };
}

describe("readPaymentIntent", () => {
  const intent = {
    id: "pi-1",
    amountCents: 250,
    qrPayload: "pay:1",
    expiresAt: "2030-01-01T10:00:00Z",
  };
  it.each<[string, unknown, boolean]>([
    ["a full intent", intent, true],
    ["no expiry", { ...intent, expiresAt: undefined }, true],
    ["nothing to pay", { ...intent, amountCents: 0 }, true],
    ["an empty id", { ...intent, id: "" }, false],
    ["negative cents", { ...intent, amountCents: -1 }, false],
    ["fractional cents", { ...intent, amountCents: 2.5 }, false],
    ["cents beyond a safe integer", { ...intent, amountCents: 2 ** 53 }, false],
    ["cents as text", { ...intent, amountCents: "250" }, false],
    ["an expiry that is not text", { ...intent, expiresAt: 5 }, false],
    ["no payload", { ...intent, qrPayload: undefined }, false],
  ])("%s", (_, value, valid) => {
    expect(readPaymentIntent(value) !== null).toBe(valid);
  });
});

describe("roster and signal", () => {
  it("drops entries without an id and reads a non-list as empty", () => {
    expect(
      readRoster([{ id: "A", rssi: -60 }, { rssi: -50 }, { id: "" }, null, { id: "B", name: 7 }]),
    ).toEqual([
      { id: "A", rssi: -60, name: null },
      { id: "B", rssi: null, name: null },
    ]);
    expect(readRoster({ id: "A" })).toEqual([]);
  });

  it.each([
    [-40, 4],
    [-58, 4],
    [-59, 3],
    [-68, 3],
    [-80, 2],
    [-81, 1],
    [null, 1],
  ])("an RSSI of %s gives %i bars", (rssi, bars) => {
    expect(signalLevel(rssi)).toBe(bars);
  });
});

describe("inNumericRange", () => {
  it.each<[number, number, number, number | undefined, boolean]>([
    [1.0, 0.5, 10, 0.25, true],
    [1.1, 0.5, 10, 0.25, false],
    [3, -Infinity, Infinity, 2, false],
    [-4, -Infinity, Infinity, 2, true],
    [0.3, 0, 1, 0.1, true],
    [11, 0, 10, undefined, false],
    [Number.NaN, 0, 10, undefined, false],
  ])("%d in [%d, %d] step %s: %s", (v, min, max, step, expected) => {
    expect(inNumericRange(v, min, max, step)).toBe(expected);
  });
});

describe("isDraftValid", () => {
  const active = (input: Partial<CloudMenuInput>) =>
    activeInputOf({
      id: "x",
      label: "X",
      rowLabel: null,
      interaction: { kind: "input", input: { mode: "text", prompt: [], ...input } },
    });
  it.each<[string, Partial<CloudMenuInput>, string, boolean]>([
    ["a number in range", { mode: "number", minValue: 1, maxValue: 9 }, "5", true],
    ["an empty number", { mode: "number" }, "", false],
    ["a lone minus", { mode: "number" }, "-", false],
    ["text at its minimum", { minLength: 3 }, "abc", true],
    ["blank text", { minLength: 0 }, "   ", false],
    ["text over the default 18", {}, "x".repeat(19), false],
    ["text matching the pattern", { allowedPattern: "^[A-Z]+$" }, "ABC", true],
    ["text missing the pattern", { allowedPattern: "^[A-Z]+$" }, "AbC", false],
    ["a pattern that does not compile", { allowedPattern: "([a-z" }, "abc", false],
    ["a look-ahead the safe engine does not run", { allowedPattern: "(?=a)a" }, "a", false],
    ["a pattern over 1,024 characters", { allowedPattern: `a{1}${"|a".repeat(511)}` }, "a", false],
  ])("%s", (_, input, draft, valid) => {
    expect(isDraftValid(active(input), draft)).toBe(valid);
  });

  it("checks a catastrophic pattern against a long hostile draft without freezing", () => {
    // A backtracking engine takes about 2^250 steps here.
    const hostile = active({ allowedPattern: "^(a+)+$", maxLength: 256 });
    expect(isDraftValid(hostile, `${"a".repeat(250)}!`)).toBe(false);
    expect(isDraftValid(hostile, "a".repeat(250))).toBe(true);
  });
});
