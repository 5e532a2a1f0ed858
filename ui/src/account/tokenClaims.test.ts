// @vitest-environment node
import { describe, expect, it } from "vitest";
import { base64url, makeToken, tokenWithPayloadText } from "../../test/tokens";
import { readTokenClaims, tokenSubject } from "./tokenClaims";
import type { TokenClaims } from "./types";

const header = base64url('{"alg":"RS256"}');

describe("readTokenClaims", () => {
  it.each<[string, unknown, TokenClaims]>([
    ["the subject from sub", { sub: "acct-1" }, { supertokens_id: "acct-1" }],
    [
      "supertokens_id before sub",
      { supertokens_id: "acct-2", sub: "acct-1" },
      { supertokens_id: "acct-2" },
    ],
    ["a present but unusable supertokens_id, not sub", { supertokens_id: 42, sub: "acct-1" }, {}],
    ["a blank supertokens_id, not sub", { supertokens_id: "  ", sub: "acct-1" }, {}],
    [
      "texts trimmed",
      { sub: " acct-1 ", name: " Ada ", email: "\ta@b.test\n" },
      {
        supertokens_id: "acct-1",
        name: "Ada",
        email: "a@b.test",
      },
    ],
    [
      "blank and non-text name and email dropped",
      { sub: "x", name: "", email: 7 },
      {
        supertokens_id: "x",
      },
    ],
    [
      "times kept when finite numbers",
      { sub: "x", iat: 1700000000, exp: 1700003600.5 },
      {
        supertokens_id: "x",
        iat: 1700000000,
        exp: 1700003600.5,
      },
    ],
    [
      "times dropped when texts or null",
      { sub: "x", iat: "1700000000", exp: null },
      {
        supertokens_id: "x",
      },
    ],
    ["an empty object", {}, {}],
  ])("reads %s", (_name, payload, expected) => {
    expect(readTokenClaims(makeToken(payload))).toEqual(expected);
  });

  it("reads an expired token: expiry is the service's to judge", () => {
    expect(readTokenClaims(makeToken({ sub: "x", exp: 1 }))).toEqual({
      supertokens_id: "x",
      exp: 1,
    });
  });

  it("drops a time that JSON reads as infinite", () => {
    expect(readTokenClaims(tokenWithPayloadText('{"sub":"x","exp":1e999}'))).toEqual({
      supertokens_id: "x",
    });
  });

  // "?>?" and "~~~" encode to base64 holding "/" and "+", which base64url
  // writes as "_" and "-"; the payload's 32 bytes need one "=" of padding.
  it.each([
    ["without padding", false],
    ["with padding", true],
  ])("decodes base64url %s", (_name, pad) => {
    const payload = JSON.stringify({ sub: "acct", name: "?>?~~~é" });
    const token = tokenWithPayloadText(payload, pad);
    const body = token.split(".")[1] ?? "";
    expect(body).toMatch(/[-_]/);
    expect(body.endsWith("=")).toBe(pad);
    expect(readTokenClaims(token)).toEqual({ supertokens_id: "acct", name: "?>?~~~é" });
  });

  it.each([
    ["two parts", `${header}.${base64url('{"sub":"x"}')}`],
    ["four parts", `${header}.${base64url('{"sub":"x"}')}.sig.more`],
    ["an empty payload", `${header}..sig`],
    ["an empty text", ""],
    ["no dots", "just-text"],
    ["a payload that is not base64", `${header}.!!!.sig`],
    ["a payload of impossible length", `${header}.${base64url('{"sub":"x"}')}a.sig`],
    ["a payload that is not JSON", tokenWithPayloadText("{sub:x}")],
    ["a JSON array", tokenWithPayloadText('[{"sub":"x"}]')],
    ["JSON null", tokenWithPayloadText("null")],
    ["a JSON text", tokenWithPayloadText('"x"')],
    ["a JSON number", tokenWithPayloadText("5")],
    ["bytes that are not UTF-8", `${header}.${btoa('{"sub":"\xff"}').replace(/=+$/, "")}.sig`],
  ])("gives null for %s", (_name, token) => {
    expect(readTokenClaims(token)).toBeNull();
  });

  it("copes with huge inputs", () => {
    expect(readTokenClaims(".".repeat(1_000_000))).toBeNull();
    expect(readTokenClaims(`${header}.${"A".repeat(2_000_001)}.sig`)).toBeNull();
    const name = "n".repeat(1_000_000);
    expect(readTokenClaims(makeToken({ sub: "x", name }))?.name).toBe(name);
  });
});

describe("tokenSubject", () => {
  it.each<[string, string | null, string | null]>([
    ["a token with a subject", makeToken({ sub: " acct-1 " }), "acct-1"],
    ["a token without one", makeToken({ name: "Ada" }), null],
    ["a malformed token", "a.b", null],
    ["an empty token", "", null],
    ["no token", null, null],
  ])("gives the subject of %s", (_name, token, expected) => {
    expect(tokenSubject(token)).toBe(expected);
  });
});
