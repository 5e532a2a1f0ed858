import { reportOverLimit } from "../foundation/intakeLimits";
import { bodyLimits } from "../foundation/boundedBody";
import { TormvaleApiError } from "../foundation/apiError";
import { apiFetch, coreApiBase } from "../foundation/apiFetch";
import { authHeaders } from "../foundation/authHeaders";
import { asObject, firstText, ownField, readJsonBody } from "./fields";
import { refreshPresence } from "./presence";
import { parseRobotRecord, rosterRows, strongestRole } from "./robotRecord";
import type { RobotRecord } from "./types";

/**
 * True for a row the roster shows: a robot of the Tessirod kind that the
 * account reaches through one of its roles. An `accessBasis` alone does not
 * count here: the service grants access through roles.
 */
function isReachableTessirod(row: unknown): boolean {
  const object = asObject(row);
  if (object === null) return false;
  if (firstText(object, "kind")?.toLowerCase() !== "tessirod") return false;
  return strongestRole(ownField(object, "roles")) !== undefined;
}

/**
 * Most robots a roster keeps. An account reaches the robots it operates,
 * registers or rents, a few dozen at most; every robot kept costs a presence
 * request every 15 s and a row of the robot selector, so a service that lists
 * thousands cannot flood the service with requests nor the page with rows.
 */
export const maxRosterRobots = 256;

/**
 * Loads the robots the account may reach, in the service's order, with fresh
 * presence. A refused token (401, 403) throws the session error that ends
 * the session; an invalid picture in any row fails the whole roster.
 */
export async function fetchRoster(token: string, signal?: AbortSignal): Promise<RobotRecord[]> {
  const response = await apiFetch(`${coreApiBase}/v1/me/devices`, {
    method: "GET",
    headers: authHeaders(token),
    cache: "no-store",
    credentials: "omit",
    signal,
  });
  if (response.status === 401 || response.status === 403) {
    throw new TormvaleApiError("Tormvale Core Engine rejected the session.", response.status);
  }
  if (!response.ok) {
    throw new TormvaleApiError(
      `Tormvale Core Engine devices request failed with HTTP ${response.status}.`,
      response.status,
    );
  }
  const rows = rosterRows(await readJsonBody(response, bodyLimits.roster, "roster answer"));
  if (rows === null) {
    throw new TormvaleApiError("Tormvale Core Engine returned an invalid devices list.", 502);
  }
  const robots: RobotRecord[] = [];
  for (const row of rows) {
    if (!isReachableTessirod(row)) continue;
    const robot = parseRobotRecord(row);
    if (robot === null) continue;
    if (robots.length === maxRosterRobots) {
      reportOverLimit("roster robots", `${maxRosterRobots} entries`);
      break;
    }
    robots.push(robot);
  }
  return refreshPresence(robots, signal);
}
