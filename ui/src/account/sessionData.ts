import type { SessionDataSource } from "./types";

/**
 * The data source of a session with no profile and roster client: nothing
 * is cached, and every load ends at once with no profile and an empty
 * roster, so screens waiting for the roster do not wait forever. The
 * application root passes the real source to `useAuthSession`.
 */
export const noSessionData: SessionDataSource = Object.freeze<SessionDataSource>({
  cachedProfile: () => null,
  cachedRobots: () => [],
  clearCaches: () => undefined,
  load: (load) => load.update({ robots: [], robotsLoaded: true }),
});
