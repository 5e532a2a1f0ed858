import type { TokenClaims } from "./types";

// The page reads a session token's claims without checking its signature:
// it has no key to check it with, and it uses the claims only to tell
// accounts apart and to show a name. The core web service checks the
// signature on every request.

// Fatal, so that bytes that are not UTF-8 make the token unreadable instead
// of turning into replacement characters.
const utf8 = new TextDecoder("utf-8", { fatal: true });

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function decodePayload(part: string): Record<string, unknown> | null {
  const base64 = part.replace(/-/g, "+").replace(/_/g, "/");
  const padded = base64 + "=".repeat((4 - (base64.length % 4)) % 4);
  try {
    const binary = atob(padded);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const payload: unknown = JSON.parse(utf8.decode(bytes));
    return isRecord(payload) ? payload : null;
  } catch {
    return null;
  }
}

function usableText(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed === "" ? undefined : trimmed;
}

function finiteNumber(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/** The claims of a session token, or null when it is not a readable token. */
export function readTokenClaims(token: string): TokenClaims | null {
  const parts = token.split(".");
  if (parts.length !== 3) return null;
  const [, body] = parts;
  if (body === undefined || body === "") return null;
  const payload = decodePayload(body);
  if (payload === null) return null;

  const claims: TokenClaims = {};
  // The sign-in service's own subject claim wins whenever it is present,
  // even when it is unusable: falling back to `sub` then could name a
  // different account than the service meant.
  const subject = usableText(
    Object.hasOwn(payload, "supertokens_id") ? payload.supertokens_id : payload.sub,
  );
  if (subject !== undefined) claims.supertokens_id = subject;
  const name = usableText(payload.name);
  if (name !== undefined) claims.name = name;
  const email = usableText(payload.email);
  if (email !== undefined) claims.email = email;
  const exp = finiteNumber(payload.exp);
  if (exp !== undefined) claims.exp = exp;
  const iat = finiteNumber(payload.iat);
  if (iat !== undefined) claims.iat = iat;
  return claims;
}

/** The account subject a token names, or null (also for an empty token). */
export function tokenSubject(token: string | null): string | null {
  if (token === null || token === "") return null;
  return readTokenClaims(token)?.supertokens_id ?? null;
}
