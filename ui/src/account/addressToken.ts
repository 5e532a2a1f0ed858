import { acceptAuthCallback } from "./authCallback";
import { clearSignInAttempt, readSignInAttempt } from "./signInAttempt";
import { storeSessionToken, writeLogoutStamp } from "./sessionStore";

/**
 * Outside the shell the sign-in service returns to the page's own address
 * with the token in its query. Takes such a token: the address is replaced
 * by its bare path whatever the outcome, so the token stays out of the
 * history, and the token is kept only when it carries the pending attempt's
 * state. Returns the token taken, or null.
 */
export function takeAddressToken(): string | null {
  if (typeof window === "undefined") return null;
  const params = new URLSearchParams(window.location.search);
  const tokens = params.getAll("token");
  if (!tokens.some((token) => token !== "")) return null;
  window.history.replaceState(window.history.state, "", window.location.pathname);

  const states = params.getAll("state");
  const [token] = tokens;
  if (tokens.length !== 1 || token === undefined || states.length > 1) return null;
  if (!acceptAuthCallback({ token, state: states[0] ?? null }, readSignInAttempt())) return null;
  clearSignInAttempt();
  writeLogoutStamp(0);
  storeSessionToken(token);
  return token;
}
