import { readTokenClaims, tokenSubject } from "./tokenClaims";
import type { AuthSession, SessionSnapshot } from "./types";

/** The session record the application reads, built from the session's data and its two actions. */
export function sessionView(
  snapshot: SessionSnapshot,
  actions: Pick<AuthSession, "toggleAuthentication" | "rejectSession">,
): AuthSession {
  const { token, profile, robots, robotsLoaded, endedByService } = snapshot;
  const profileName = profile?.name?.trim() ?? "";
  const claimName = token === null ? undefined : readTokenClaims(token)?.name;
  return {
    authToken: token,
    isAuthenticated: tokenSubject(token) !== null,
    operatorName: profileName !== "" ? profileName : (claimName ?? null),
    profile,
    robots,
    robotsLoading: !robotsLoaded,
    robotsLoaded,
    sessionEndedByService: endedByService,
    toggleAuthentication: actions.toggleAuthentication,
    rejectSession: actions.rejectSession,
  };
}
