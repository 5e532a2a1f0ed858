import { attemptPattern } from "./signInAttempt";
import { tokenSubject } from "./tokenClaims";
import type { AuthCallback, CallbackVerdict, SignInAttempt } from "./types";

/**
 * Reads a sign-in callback URL: "tormvale-wendrell://auth" with exactly one
 * non-blank `token` and at most one well-formed `state`, and nothing else
 * in the address. Null for anything else.
 */
export function parseAuthCallback(text: string): AuthCallback | null {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  // A URL reports an empty fragment ("#" alone) as no fragment, but its
  // serialisation keeps the "#"; no other part of it can hold one.
  if (
    url.protocol !== "tormvale-wendrell:" ||
    url.host !== "auth" ||
    (url.pathname !== "" && url.pathname !== "/") ||
    url.username !== "" ||
    url.password !== "" ||
    url.href.includes("#")
  ) {
    return null;
  }
  const tokens = url.searchParams.getAll("token");
  const states = url.searchParams.getAll("state");
  const [token] = tokens;
  if (tokens.length !== 1 || token === undefined || token.trim() === "") return null;
  const [state] = states;
  if (states.length > 1 || (state !== undefined && !attemptPattern.test(state))) return null;
  return { token: token.trim(), state: state ?? null };
}

/**
 * Whether a callback may sign the operator in: its token must name an
 * account, and it must carry the state of the sign-in attempt this page
 * started. A callback without a state, or with any other state, is refused:
 * otherwise any web page or local program could sign the operator into an
 * account of its choosing with a single link.
 */
export function acceptAuthCallback(callback: AuthCallback, pending: SignInAttempt | null): boolean {
  if (tokenSubject(callback.token) === null) return false;
  return pending !== null && callback.state === pending;
}

/**
 * Tests one callback as it arrives from the sign-in window or a deep link,
 * in order: a readable callback URL, a token that names an account, the
 * pending attempt's state. The first test that fails names the diagnostic.
 */
export function judgeAuthCallback(
  payload: unknown,
  pending: SignInAttempt | null,
): CallbackVerdict {
  const callback = typeof payload === "string" ? parseAuthCallback(payload) : null;
  if (callback === null) return { event: "callback_invalid_url" };
  if (tokenSubject(callback.token) === null) return { event: "callback_invalid_credential" };
  if (!acceptAuthCallback(callback, pending)) return { event: "callback_unmatched_attempt" };
  return { event: "callback_accepted", token: callback.token };
}
