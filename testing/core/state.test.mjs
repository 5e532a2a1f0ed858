import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { issueSessionToken } from "../lib/token.mjs";
import { createState, demoAccount, unsignedToken } from "./state.mjs";

function claimsOf(token) {
  const parts = token.split(".");
  assert.equal(parts.length, 3);
  return JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
}

describe("core stand-in: state", () => {
  test("the demo token carries the demo account's claims", () => {
    const claims = claimsOf(demoAccount.token);
    assert.equal(claims.supertokens_id, demoAccount.subject);
    assert.equal(claims.name, demoAccount.name);
    assert.equal(claims.email, demoAccount.email);
    assert.ok(claims.exp * 1000 > Date.parse("2099-01-01T00:00:00Z"));
    assert.ok(claims.iat < claims.exp);
  });

  for (const [demo, authorization, expected] of [
    [true, `Bearer ${demoAccount.token}`, demoAccount],
    [false, `Bearer ${demoAccount.token}`, null],
    [true, demoAccount.token, null],
    [true, `bearer ${demoAccount.token}`, null],
    [true, `Bearer ${demoAccount.token}x`, null],
    [true, "Bearer ", null],
    [true, undefined, null],
  ]) {
    test(`demo ${demo}, Authorization ${String(authorization).slice(0, 12)}… finds ${expected?.name ?? "nobody"}`, () => {
      const state = createState({ demo });
      assert.equal(state.accountFor({ authorization }), expected);
    });
  }

  test("the clock runs at real time plus the offset", () => {
    const state = createState();
    state.setClockOffset(-90_000);
    const before = Date.now();
    const now = state.now();
    assert.ok(now >= before - 90_000 && now <= Date.now() - 90_000);
    state.reset();
    assert.ok(state.now() >= before);
  });
});

describe("core stand-in: tokens of the sign-in stand-in", () => {
  const NOW = Math.floor(Date.now() / 1000);
  const issued = issueSessionToken(demoAccount, { nowSeconds: NOW });

  for (const [name, demo, token, expected] of [
    ["a token issued to the demo operator", true, issued, demoAccount],
    [
      "the same token with the subject as sub",
      true,
      issueSessionToken(demoAccount, { nowSeconds: NOW, subjectClaim: "sub" }),
      demoAccount,
    ],
    ["the demo operator's token when the demo account is unknown", false, issued, null],
    [
      "a token issued to an unknown operator",
      true,
      issueSessionToken({ ...demoAccount, subject: "nobody" }, { nowSeconds: NOW }),
      null,
    ],
    ["an expired token", true, issueSessionToken(demoAccount, { nowSeconds: NOW - 90_000 }), null],
    [
      "a made-up unsigned token for the demo subject",
      true,
      unsignedToken({ supertokens_id: demoAccount.subject, exp: NOW + 60 }),
      null,
    ],
  ]) {
    test(`accountFor: ${name}`, () => {
      const state = createState({ demo });
      assert.equal(state.accountFor({ authorization: `Bearer ${token}` }), expected);
    });
  }

  test("expiry is read on the stand-in's own clock", () => {
    const state = createState({ demo: true });
    state.setClockOffset(2 * 86_400_000);
    assert.equal(state.accountFor({ authorization: `Bearer ${issued}` }), null);
  });
});
