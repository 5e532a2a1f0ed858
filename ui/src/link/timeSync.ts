import { serverClock, type ServerClock } from "../foundation/serverClock";
import type { ClockSample } from "../foundation/types";
import { isPlainObject } from "./telemetry";
import type { LinkSocket } from "./types";

/** Requests per synchronisation; the answer with the shortest round trip wins. */
export const syncRequests = 3;

/** An answer later than this is worthless for a five-second grant. */
export const syncAckTimeoutMs = 2_000;

export type SyncClock = Pick<ServerClock, "sample" | "accept">;

/** Reads one `time:sync` answer into a sample, or null when it is unusable. */
function answerSample(
  clock: SyncClock,
  answer: unknown,
  sentAt: number,
  arrivedAt: number,
): ClockSample | null {
  if (!isPlainObject(answer) || answer.protocolVersion !== 1) return null;
  const { serverReceivedAt, serverSentAt } = answer;
  if (typeof serverReceivedAt !== "string" || typeof serverSentAt !== "string") return null;
  return clock.sample(serverReceivedAt, serverSentAt, sentAt, arrivedAt);
}

function request(
  socket: LinkSocket,
  clock: SyncClock,
  stillValid: () => boolean,
  monotonic: () => number,
): Promise<ClockSample | null> {
  return new Promise((resolve) => {
    const sentAt = monotonic();
    try {
      socket.timeout(syncAckTimeoutMs).emit("time:sync", {}, (error: unknown, answer: unknown) => {
        const arrivedAt = monotonic();
        if (error !== null && error !== undefined) resolve(null);
        else if (!stillValid()) resolve(null);
        else resolve(answerSample(clock, answer, sentAt, arrivedAt));
      });
    } catch {
      // A socket that cannot send gives no sample, like one that never answers.
      resolve(null);
    }
  });
}

/**
 * Synchronises the clock with the hub: three requests at once, and the
 * answer with the smallest uncertainty (the earliest request among equals)
 * becomes the clock's anchor, whatever the anchor was. Resolves with the
 * accepted sample, or null when none was usable or the exchange went stale.
 */
export async function syncServerTimeSample(
  socket: LinkSocket,
  stillValid: () => boolean,
  clock: SyncClock = serverClock,
  monotonic: () => number = () => performance.now(),
): Promise<ClockSample | null> {
  const pending: Promise<ClockSample | null>[] = [];
  for (let i = 0; i < syncRequests; i += 1) {
    pending.push(request(socket, clock, stillValid, monotonic));
  }
  const samples = (await Promise.all(pending)).filter(
    (sample): sample is ClockSample => sample !== null,
  );
  // Array.prototype.sort is stable, so equal uncertainties keep request order.
  const best = samples.sort((a, b) => a.uncertainty - b.uncertainty)[0];
  if (best === undefined || !stillValid()) return null;
  clock.accept(best);
  return best;
}

/** `syncServerTimeSample` as a yes or no: true when a sample was accepted. */
export async function syncServerTime(
  socket: LinkSocket,
  stillValid: () => boolean,
  clock: SyncClock = serverClock,
  monotonic?: () => number,
): Promise<boolean> {
  return (await syncServerTimeSample(socket, stillValid, clock, monotonic)) !== null;
}
