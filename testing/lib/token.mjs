// Session tokens of the stand-ins: JSON Web Tokens of three base64url parts
// (header.payload.signature). The sign-in stand-in mints them for the
// operators it signs in; the core stand-in (and any other that needs to)
// checks them with the same key, so a token the sign-in stand-in issued
// identifies its operator everywhere, and a token anyone else made up does
// not. The page reads the claims without checking the signature, as it does
// with the maker's tokens.

import { createHmac, timingSafeEqual } from "node:crypto";

/** The key that every stand-in signs and checks tokens with (HS256). */
export const STAND_IN_KEY = "quorvane stand-in session key";

/** How long a minted token stays valid, in seconds: one day. */
export const TOKEN_LIFETIME_SECONDS = 86_400;

function encodePart(value) {
  return Buffer.from(JSON.stringify(value)).toString("base64url");
}

function signature(headerAndPayload, key) {
  return createHmac("sha256", key).update(headerAndPayload).digest("base64url");
}

/**
 * An unsecured token with `claims` (header alg "none", empty signature). Only
 * the core stand-in's fixed demo token is of this kind.
 */
export function unsignedToken(claims) {
  return `${encodePart({ alg: "none", typ: "JWT" })}.${encodePart(claims)}.`;
}

/** A token with `claims`, signed with `key`. */
export function mintToken(claims, { key = STAND_IN_KEY } = {}) {
  const head = `${encodePart({ alg: "HS256", typ: "JWT" })}.${encodePart(claims)}`;
  return `${head}.${signature(head, key)}`;
}

function decodePart(part) {
  try {
    const value = JSON.parse(Buffer.from(part, "base64url").toString("utf8"));
    return value !== null && typeof value === "object" && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

/** The header and claims of a token of three parts, unchecked; null when malformed. */
export function readToken(token) {
  if (typeof token !== "string") return null;
  const parts = token.split(".");
  if (parts.length !== 3 || parts[0] === "" || parts[1] === "") return null;
  const header = decodePart(parts[0]);
  const claims = decodePart(parts[1]);
  return header && claims ? { header, claims } : null;
}

/**
 * The account subject of `claims`, read as the page reads it: `supertokens_id`
 * when that key is present, else `sub`; a text that is not blank, trimmed.
 */
export function subjectOf(claims) {
  const value = "supertokens_id" in claims ? claims.supertokens_id : claims.sub;
  return typeof value === "string" && value.trim() !== "" ? value.trim() : null;
}

/**
 * The claims of a token that `key` signed and that has not expired at
 * `nowSeconds`; null for any other token (unsigned, forged, altered, expired,
 * without a numeric `exp`).
 */
export function verifyToken(token, { key = STAND_IN_KEY, nowSeconds = Date.now() / 1000 } = {}) {
  const read = readToken(token);
  if (!read || read.header.alg !== "HS256") return null;
  const [header, payload, sig] = token.split(".");
  const expected = Buffer.from(signature(`${header}.${payload}`, key));
  const given = Buffer.from(sig);
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
  const { exp } = read.claims;
  if (typeof exp !== "number" || !Number.isFinite(exp) || exp <= nowSeconds) return null;
  return read.claims;
}

/**
 * A session token for `operator` ({subject, name, email}) issued at
 * `nowSeconds`. `subjectClaim` names the claim that carries the subject:
 * "supertokens_id" (the service's own) or "sub" (the standard one).
 */
export function issueSessionToken(
  operator,
  {
    nowSeconds = Math.floor(Date.now() / 1000),
    subjectClaim = "supertokens_id",
    lifetimeSeconds = TOKEN_LIFETIME_SECONDS,
    key,
  } = {},
) {
  return mintToken(
    {
      [subjectClaim]: operator.subject,
      name: operator.name,
      email: operator.email,
      iat: nowSeconds,
      exp: nowSeconds + lifetimeSeconds,
    },
    { key },
  );
}
