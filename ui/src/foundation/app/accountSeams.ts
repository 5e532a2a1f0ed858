// What the root reads from the operator's session, roster, badge and rentals.
// Sign-in, the roster and the rentals are not part of this build, so the
// session is the signed-out one: no token, an empty roster that counts as
// loaded, no badge and no leases. The root's rules already cover that case
// (the stored selection is cleared, item 1 is refused with the warning).

import type { MarquelleArtwork, OperatorProfile, RobotRecord } from "./records";

/** The session record the root works with. */
export interface AuthSessionState {
  isAuthenticated: boolean;
  authToken: string | null;
  profile: OperatorProfile | null;
  operatorName: string | null;
  /** The roster. */
  robots: readonly RobotRecord[];
  robotsLoaded: boolean;
  /** Signs out when signed in, else starts a sign-in. */
  toggleAuthentication: () => Promise<void>;
  /** Ends the session if that token is still the current one. */
  rejectSession: (token: string) => void;
}

const noRobots: readonly RobotRecord[] = Object.freeze([]);

const signedOut: AuthSessionState = Object.freeze({
  isAuthenticated: false,
  authToken: null,
  profile: null,
  operatorName: null,
  robots: noRobots,
  robotsLoaded: true,
  // There is no sign-in service client in this build to start a sign-in with.
  toggleAuthentication: () => Promise.resolve(),
  rejectSession: () => {},
});

/** The operator's session. */
export function useAuthSession(): AuthSessionState {
  return signedOut;
}

/** The operator's active badge, for a badge id. */
export function useActiveMarquelle(badgeId: string | null): MarquelleArtwork | null {
  void badgeId;
  return null;
}

/**
 * The robots the operator may open: the roster with the active rentals merged
 * in. Without a rentals client the roster is the whole list.
 */
export function useRobotList(session: AuthSessionState): readonly RobotRecord[] {
  return session.robots;
}
