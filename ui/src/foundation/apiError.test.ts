// @vitest-environment node
import { describe, expect, it } from "vitest";
import { TormvaleApiError, isAbort, isSessionRejected } from "./apiError";

describe("TormvaleApiError", () => {
  it("is an Error with its name, message and status", () => {
    const error = new TormvaleApiError("Invalid rental response.", 502);
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe("TormvaleApiError");
    expect(error.message).toBe("Invalid rental response.");
    expect(error.status).toBe(502);
    expect(String(error)).toBe("TormvaleApiError: Invalid rental response.");
  });
});

describe("isSessionRejected", () => {
  it.each([
    ["a 401", new TormvaleApiError("Unauthorized", 401), true],
    ["a 403", new TormvaleApiError("Forbidden", 403), true],
    [
      "a 502",
      new TormvaleApiError("Profile response did not contain a valid profile.", 502),
      false,
    ],
    ["a 404", new TormvaleApiError("Not found", 404), false],
    ["a plain error", new Error("401"), false],
    ["an object with a status", { name: "TormvaleApiError", status: 401 }, false],
    ["a string", "401", false],
  ])("for %s is %s", (_name, error, expected) => {
    expect(isSessionRejected(error)).toBe(expected);
  });
});

describe("isAbort", () => {
  it.each([
    [
      "the web view's cancellation",
      new DOMException("The operation was aborted.", "AbortError"),
      true,
    ],
    ["an aborted signal's default reason", AbortSignal.abort().reason, true],
    ["the plug-in's cancellation", new Error("Request cancelled"), false],
    ["a TormvaleApiError", new TormvaleApiError("AbortError", 499), false],
    ["a time-out", new DOMException("Request timed out", "TimeoutError"), false],
    ["an Error named AbortError", Object.assign(new Error("x"), { name: "AbortError" }), false],
    ["a string", "AbortError", false],
  ])("for %s is %s", (_name, error, expected) => {
    expect(isAbort(error)).toBe(expected);
  });
});
