// @vitest-environment node
import { describe, expect, it } from "vitest";
import { authHeaders } from "./authHeaders";

const authenticated = {
  authorization: "Bearer t0ken",
  rid: "session",
  "st-auth-mode": "header",
};

describe("authHeaders", () => {
  it("gives exactly the three authenticated headers without a base", () => {
    expect(Object.fromEntries(authHeaders("t0ken"))).toEqual(authenticated);
  });

  it.each([
    ["a record", { Authorization: "Basic old", Accept: "application/json" }],
    [
      "pairs",
      [
        ["authorization", "Basic old"],
        ["Accept", "application/json"],
      ] as [string, string][],
    ],
    ["a Headers", new Headers({ AUTHORIZATION: "Basic old", Accept: "application/json" })],
  ])("replaces the token of a base given as %s and keeps its other headers", (_name, base) => {
    expect(Object.fromEntries(authHeaders("t0ken", base))).toEqual({
      ...authenticated,
      accept: "application/json",
    });
  });

  it("replaces rid and st-auth-mode from the base too", () => {
    const headers = authHeaders("t0ken", { rid: "other", "st-auth-mode": "cookie" });
    expect(Object.fromEntries(headers)).toEqual(authenticated);
  });

  it("leaves the base headers as they were", () => {
    const base = new Headers({ Authorization: "Basic old" });
    authHeaders("t0ken", base);
    expect(base.get("Authorization")).toBe("Basic old");
  });
});
