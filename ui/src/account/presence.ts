import { bodyLimits } from "../foundation/boundedBody";
import { apiFetch, coreApiBase } from "../foundation/apiFetch";
import { pollingTimeoutMs, withTimeout } from "../foundation/requestTimeout";
import { asObject, firstText, ownField, readJsonBody } from "./fields";
import type { RobotAvailability, RobotRecord } from "./types";

async function presenceOf(robot: RobotRecord, signal?: AbortSignal): Promise<RobotAvailability> {
  try {
    // Each robot's answer is bounded on its own: one robot whose status never
    // comes must not hold back the others, nor the presence ticks after it.
    return await withTimeout(signal, pollingTimeoutMs, async (bounded) => {
      const response = await apiFetch(
        `${coreApiBase}/v1/device/${encodeURIComponent(robot.id)}/status`,
        { method: "GET", cache: "no-store", signal: bounded },
      );
      if (!response.ok) return "offline";
      const data = asObject(
        ownField(
          asObject(await readJsonBody(response, bodyLimits.presence, "presence answer")) ?? {},
          "data",
        ),
      );
      // An answer about another robot says nothing about this one.
      const online =
        data !== null &&
        firstText(data, "id") === robot.id &&
        firstText(data, "connectionStatus") === "online";
      return online ? "online" : "offline";
    });
  } catch (error) {
    if (signal?.aborted) throw error;
    return "offline";
  }
}

/**
 * The robots with fresh presence: every robot's status is asked at once, and
 * a robot whose status cannot be had counts as offline. The roster's own
 * availability, maintenance included, is always replaced. Rejects only when
 * `signal` fires.
 */
export async function refreshPresence(
  robots: readonly RobotRecord[],
  signal?: AbortSignal,
): Promise<RobotRecord[]> {
  const availabilities = await Promise.all(robots.map((robot) => presenceOf(robot, signal)));
  return robots.map((robot, index) => ({
    ...robot,
    availability: availabilities[index] ?? "offline",
  }));
}
