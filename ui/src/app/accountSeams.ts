// What the root reads from the operator's session, roster, badge and rentals.
// The account subsystem owns all of it; these hooks only join its parts the
// way the root needs them, so that AppRoot reads as navigation alone.

import { useMemo } from "react";
import {
  accountData,
  mergeRentals,
  useActiveMarquelle as useAccountMarquelle,
  useAuthSession as useAccountSession,
  useRentalLeases,
  type AuthSession,
} from "../account";
import { serverClock } from "../foundation/serverClock";
import type { MarquelleArtwork, RobotRecord } from "../foundation/records";

/** The session record the root works with. */
export type AuthSessionState = AuthSession;

// Read once by the session on its first render: the session loads the
// signed-in account's profile and roster from the core web service.
const sessionOptions = { data: accountData };

/** The operator's session. Mounted once, by the root. */
export function useAuthSession(): AuthSessionState {
  return useAccountSession(sessionOptions);
}

/** The operator's active badge, for a badge id. */
export function useActiveMarquelle(badgeId: string | null): MarquelleArtwork | null {
  return useAccountMarquelle(badgeId);
}

/**
 * The robots the operator may open: the roster with the active rentals
 * merged in at the server time. The leases poll also owns the page's
 * test-drive booking, and a token it finds rejected ends the session.
 */
export function useRobotList(session: AuthSessionState): readonly RobotRecord[] {
  const leases = useRentalLeases(session.authToken, session.rejectSession);
  return useMemo(
    () => mergeRentals(session.robots, leases, serverClock.now()),
    [session.robots, leases],
  );
}
