import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  issueSessionToken,
  mintToken,
  readToken,
  STAND_IN_KEY,
  subjectOf,
  unsignedToken,
  verifyToken,
} from "./token.mjs";

const NOW = 1_800_000_000;
const operator = { subject: "op-1", name: "Test Operator", email: "op@quorvane.test" };

function withPayload(token, change) {
  const [header, payload, sig] = token.split(".");
  const claims = JSON.parse(Buffer.from(payload, "base64url").toString("utf8"));
  return [header, Buffer.from(JSON.stringify(change(claims))).toString("base64url"), sig].join(".");
}

describe("stand-in session tokens", () => {
  test("an issued token has three base64url parts and the claims the page reads", () => {
    const token = issueSessionToken(operator, { nowSeconds: NOW });
    assert.match(token, /^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$/);
    const { header, claims } = readToken(token);
    assert.deepEqual(header, { alg: "HS256", typ: "JWT" });
    assert.deepEqual(claims, {
      supertokens_id: "op-1",
      name: "Test Operator",
      email: "op@quorvane.test",
      iat: NOW,
      exp: NOW + 86_400,
    });
    assert.equal(subjectOf(claims), "op-1");
  });

  test("the subject may travel as `sub` instead", () => {
    const { claims } = readToken(
      issueSessionToken(operator, { nowSeconds: NOW, subjectClaim: "sub" }),
    );
    assert.equal(claims.sub, "op-1");
    assert.equal("supertokens_id" in claims, false);
    assert.equal(subjectOf(claims), "op-1");
  });

  const good = issueSessionToken(operator, { nowSeconds: NOW });
  for (const [name, token, nowSeconds, accepted] of [
    ["a freshly issued token", good, NOW + 1, true],
    ["a token one second before it expires", good, NOW + 86_399, true],
    ["an expired token", good, NOW + 86_400, false],
    ["an unsigned token", unsignedToken({ supertokens_id: "op-1", exp: NOW + 10 }), NOW, false],
    [
      "a token signed with another key",
      mintToken({ sub: "op-1", exp: NOW + 10 }, { key: "other" }),
      NOW,
      false,
    ],
    [
      "a token whose claims were changed",
      withPayload(good, (c) => ({ ...c, supertokens_id: "op-2" })),
      NOW,
      false,
    ],
    ["a token without expiry", mintToken({ sub: "op-1" }), NOW, false],
    ["a token with a text expiry", mintToken({ sub: "op-1", exp: String(NOW + 10) }), NOW, false],
    ["a token with a cut signature", good.slice(0, -2), NOW, false],
    ["two parts", good.split(".").slice(0, 2).join("."), NOW, false],
    ["four parts", `${good}.x`, NOW, false],
    ["an empty text", "", NOW, false],
  ]) {
    test(`verifyToken: ${name} is ${accepted ? "accepted" : "refused"}`, () => {
      const claims = verifyToken(token, { nowSeconds });
      assert.equal(claims !== null, accepted);
    });
  }

  for (const [name, claims, subject] of [
    ["supertokens_id", { supertokens_id: " a " }, "a"],
    ["sub", { sub: "b" }, "b"],
    ["both", { supertokens_id: "a", sub: "b" }, "a"],
    // A present supertokens_id that is no usable text hides a good sub, as the page reads it.
    ["numeric supertokens_id", { supertokens_id: 7, sub: "b" }, null],
    ["blank sub", { sub: "  " }, null],
    ["none", {}, null],
  ]) {
    test(`subjectOf reads ${name}`, () => {
      assert.equal(subjectOf(claims), subject);
    });
  }

  test("readToken refuses payloads that are no JSON object", () => {
    const head = Buffer.from("{}").toString("base64url");
    for (const payload of ["[]", "1", "null", "{", ""]) {
      assert.equal(
        readToken(`${head}.${Buffer.from(payload).toString("base64url")}.x`),
        null,
        payload,
      );
    }
    assert.equal(readToken(null), null);
  });

  test("the key is shared by every stand-in", () => {
    const token = mintToken({ sub: "x", exp: NOW + 1 }, { key: STAND_IN_KEY });
    assert.deepEqual(verifyToken(token, { nowSeconds: NOW }), { sub: "x", exp: NOW + 1 });
  });
});
