// @vitest-environment node
import { describe, expect, it } from "vitest";
import { TormvaleApiError } from "../foundation/apiError";
import {
  isFreePrice,
  isPriceText,
  requireInstant,
  requireRecord,
  requireText,
} from "./rentalChecks";

function failure(run: () => unknown): unknown {
  try {
    run();
  } catch (error) {
    return error;
  }
  return "no failure";
}

describe("requireRecord", () => {
  it.each([[{}], [{ a: 1 }], [Object.create(null) as object]])("accepts %j", (value) => {
    expect(requireRecord(value)).toBe(value);
  });

  it.each([[null], [undefined], [[]], [[{}]], ["{}"], [1], [true]])("refuses %j", (value) => {
    expect(failure(() => requireRecord(value))).toEqual(
      new TormvaleApiError("Invalid rental response.", 502),
    );
  });
});

describe("requireText", () => {
  it.each([["a"], [" padded "], ["0"]])("returns %j unchanged", (value) => {
    expect(requireText(value)).toBe(value);
  });

  it.each([[""], ["   "], ["\t\n"], [null], [undefined], [0], [["a"]], [{}]])(
    "refuses %j",
    (value) => {
      const error = failure(() => requireText(value));
      expect(error).toBeInstanceOf(TormvaleApiError);
      expect(error).toMatchObject({ message: "Invalid rental response.", status: 502 });
    },
  );
});

describe("requireInstant", () => {
  it.each([
    "2026-01-05T02:00:00Z",
    "2026-01-05T02:00:00.000Z",
    "2026-01-05T09:00:00+07:00",
    "2026-01-04T21:00:00.5-05:00",
    "2026-12-13T10:00+07:00",
    "2026-01-05T02:00Z",
  ])("accepts %s", (value) => {
    expect(requireInstant(value)).toBe(value);
  });

  it.each([
    ["2026-01-05", "no time"],
    ["2026-01-05T02:00:00", "no zone"],
    ["2026-01-05 02:00:00Z", "a blank for the T"],
    ["2026-02-30T00:00:00Z", "an impossible date"],
    ["2026-01-05T24:00:00Z", "hour 24"],
    ["2026-01-05T02:00", "no seconds and no zone"],
    ["2026-01-05T02:00:00+0700", "an offset without a colon"],
    ["x2026-01-05T02:00:00Z", "text in front"],
    ["2026-01-05T02:00:00z", "a lower-case zone"],
  ])("refuses %s (%s) as an invalid interval", (value) => {
    expect(failure(() => requireInstant(value))).toMatchObject({
      message: "Invalid rental interval.",
      status: 502,
    });
  });

  it.each([[""], ["  "], [null], [1_767_578_400_000]])(
    "refuses %j as an invalid response",
    (value) => {
      expect(failure(() => requireInstant(value))).toMatchObject({
        message: "Invalid rental response.",
        status: 502,
      });
    },
  );
});

describe("prices", () => {
  it.each([
    ["0", true, true],
    ["0.0", true, true],
    ["0.00", true, true],
    ["0.000", true, true],
    ["12.50", true, false],
    ["1", true, false],
    ["0.01", true, false],
    ["10", true, false],
    ["free", false, false],
    ["-0", false, false],
    ["00", false, false],
    ["01.5", false, false],
    ["0.", false, false],
    [".5", false, false],
    ["1e3", false, false],
    [" 0", false, false],
    ["", false, false],
    [0, false, false],
    [null, false, false],
  ])("%j: a price %s, free %s", (value, price, free) => {
    expect(isPriceText(value)).toBe(price);
    expect(isFreePrice(value)).toBe(free);
  });
});
