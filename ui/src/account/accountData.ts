// The account's profile and robots for the session: the caches the session
// starts from, and the load that replaces them once the service answers.
// The session decides when a load starts and stops; this decides how it is
// made, recorded and cached.

import { TormvaleApiError, isSessionRejected } from "../foundation/apiError";
import { recordAuthDiagnostic } from "./diagnostics";
import { clearMarquelleCache } from "./marquelleCache";
import { startPresenceRefresh } from "./presenceRefresh";
import { fetchProfile } from "./profile";
import { clearProfileCache, readProfileCache, writeProfileCache } from "./profileCache";
import { fetchRoster } from "./roster";
import { clearRosterCache, readRosterCache, writeRosterCache } from "./rosterCache";
import type { RobotRecord, SessionDataSource, SessionLoad } from "./types";

function statusOf(error: unknown): number | undefined {
  return error instanceof TormvaleApiError ? error.status : undefined;
}

/**
 * Loads the profile, then the roster, for the load's token, and then keeps
 * the robots' presence fresh until the load is superseded. Every step counts
 * only while the load is current: a superseded or aborted load stops where
 * it is. A refused token (401, 403) ends the session; other profile failures
 * still load the roster, and other roster failures keep the robots shown so
 * far. Resolves when the load step is over; never rejects.
 */
export async function loadAccount(load: SessionLoad): Promise<void> {
  const { token, signal } = load;
  const live = () => !signal.aborted && load.isCurrent();

  recordAuthDiagnostic("profile_request");
  try {
    const profile = await fetchProfile(token, signal);
    if (!live()) return;
    load.update({ profile });
    writeProfileCache(profile, token);
    // The cached badge belongs to the badge the operator wore last; without
    // an active badge it must not show.
    if (profile.activeMarquelleId === undefined || profile.activeMarquelleId === null) {
      clearMarquelleCache();
    }
    recordAuthDiagnostic("profile_loaded");
  } catch (error) {
    if (!live()) return;
    if (isSessionRejected(error)) {
      recordAuthDiagnostic("profile_rejected", statusOf(error));
      load.reject();
      return;
    }
    recordAuthDiagnostic("profile_failed", statusOf(error));
    console.error("Failed to load the Tormvale operator profile.", error);
  }

  recordAuthDiagnostic("roster_request");
  let robots: RobotRecord[] | null = null;
  try {
    robots = await fetchRoster(token, signal);
    if (!live()) return;
    load.update({ robots });
    writeRosterCache(robots, token);
    recordAuthDiagnostic("roster_loaded");
  } catch (error) {
    if (!live()) return;
    if (isSessionRejected(error)) {
      recordAuthDiagnostic("roster_rejected", statusOf(error));
      load.reject();
      return;
    }
    recordAuthDiagnostic("roster_failed", statusOf(error));
    console.error("Failed to load Operator Tessirods from Tormvale Core Engine.", error);
  }
  if (!live()) return;
  load.update({ robotsLoaded: true });

  startPresenceRefresh({
    token,
    // After a failed roster load the session still shows the cached robots.
    robots: robots ?? readRosterCache(token),
    signal,
    onRobots: (next) => {
      if (!live()) return;
      load.update({ robots: next });
      writeRosterCache(next, token);
    },
  });
}

/**
 * The session's data source for the signed-in account: pass it to
 * `useAuthSession({ data: accountData })`.
 */
export const accountData: SessionDataSource = Object.freeze<SessionDataSource>({
  cachedProfile: readProfileCache,
  cachedRobots: readRosterCache,
  clearCaches: () => {
    clearProfileCache();
    clearMarquelleCache();
    clearRosterCache();
  },
  load: (load) => void loadAccount(load),
});
