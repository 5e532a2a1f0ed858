import { parseIsoInstant } from "../foundation/isoTime";
import { pollingTimeoutMs, withTimeout } from "../foundation/requestTimeout";
import { refreshPresence } from "./presence";
import { fetchRoster } from "./roster";
import type { RobotRecord } from "./types";

/** How often the robots' presence is asked while the roster is shown. */
export const presenceRefreshMs = 15_000;

/**
 * Picture addresses are presigned and expire. A picture due to expire
 * within this margin is renewed by reloading the whole roster, so that no
 * picture goes blank between two refreshes 15 s apart.
 */
export const imageRenewalMarginMs = 30_000;

export interface PresenceRefreshOptions {
  /** The session token the roster is reloaded with when pictures expire. */
  token: string;
  /** The robots shown now. */
  robots: readonly RobotRecord[];
  /** Stops the refresh, and aborts the request of a running refresh, when it fires. */
  signal: AbortSignal;
  /** Receives the robots after each successful refresh. */
  onRobots: (robots: RobotRecord[]) => void;
  /** The computer's clock, in milliseconds since the epoch. */
  now?: () => number;
}

function imageExpiresSoon(robot: RobotRecord, now: number): boolean {
  if (robot.image === null) return false;
  const expiresAt = parseIsoInstant(robot.image.expiresAt);
  return expiresAt !== null && expiresAt - now < imageRenewalMarginMs;
}

function sameIds(a: readonly RobotRecord[], b: readonly RobotRecord[]): boolean {
  const ids = new Set(a.map((robot) => robot.id));
  const next = new Set(b.map((robot) => robot.id));
  return ids.size === next.size && [...ids].every((id) => next.has(id));
}

/**
 * Keeps the robots' presence fresh every 15 s, the first time 15 s after the
 * start, until the signal fires; nothing runs for an empty list. A refresh
 * that finds the previous one still running does nothing, so refreshes
 * never overlap. When the set of robots changes (a roster reload brought
 * other robots) the period starts again; when it becomes empty the refresh
 * stops. A failed refresh keeps the list and is only logged: even a refused
 * token does not end the session here, the next load will.
 */
export function startPresenceRefresh(options: PresenceRefreshOptions): void {
  const { token, signal, onRobots, now = Date.now } = options;
  let robots = options.robots;
  let timer: ReturnType<typeof setInterval> | null = null;
  let running = false;

  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };

  const tick = async () => {
    if (running) return;
    running = true;
    try {
      const next = robots.some((robot) => imageExpiresSoon(robot, now()))
        ? await withTimeout(signal, pollingTimeoutMs, (bounded) => fetchRoster(token, bounded))
        : await refreshPresence(robots, signal);
      if (signal.aborted) return;
      const changed = !sameIds(robots, next);
      robots = next;
      onRobots(next);
      if (changed) start();
    } catch (error) {
      if (signal.aborted) return;
      console.error("Failed to refresh device presence.", error);
    } finally {
      running = false;
    }
  };

  const start = () => {
    stop();
    if (robots.length > 0 && !signal.aborted) {
      timer = setInterval(() => void tick(), presenceRefreshMs);
    }
  };

  signal.addEventListener("abort", stop, { once: true });
  start();
}
