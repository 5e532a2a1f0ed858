import { useMemo } from "react";
import { serverClock, type ServerClock } from "../foundation/serverClock";
import { useServerNow } from "../foundation/useServerNow";
import { computeLeasePhase } from "./leasePhase";
import type { LeasePhase, LeaseRecord } from "./types";

/**
 * The record's lease phase against the server clock. Only a renter's phase
 * changes with time, so the clock ticks (every server second and on every
 * correction) only for renters.
 */
export function useLeasePhase(record: LeaseRecord, clock: ServerClock = serverClock): LeasePhase {
  const now = useServerNow(record.accessBasis === "renter", clock);
  const { accessBasis, accessStartsAt, expiresAt } = record;
  return useMemo(
    () => computeLeasePhase({ accessBasis, accessStartsAt, expiresAt }, now),
    [accessBasis, accessStartsAt, expiresAt, now],
  );
}
