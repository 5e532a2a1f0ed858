import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { createState, demoAccount } from "./state.mjs";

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
