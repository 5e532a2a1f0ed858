import { parseIsoInstant } from "../foundation/isoTime";
import type { LeasePhase, LeasePhaseName, LeaseRecord } from "./types";

function instant(value: string | null | undefined): number | null {
  return value === undefined || value === null || value === "" ? null : parseIsoInstant(value);
}

/**
 * Where the record stands in its lease window at `nowMs` (server time). Only
 * a renter has a window; a renter whose dates are missing, unreadable or
 * inverted has none left, so control stays closed rather than open forever.
 * Each boundary belongs to the later phase.
 */
export function computeLeasePhase(record: LeaseRecord, nowMs: number): LeasePhase {
  if (record.accessBasis !== "renter")
    return { phase: "standing", remainingMs: 0, remainingShare: 0 };
  const end = instant(record.expiresAt);
  const start = instant(record.accessStartsAt);
  if (end === null || start === null || start >= end || nowMs >= end) {
    return { phase: "ended", remainingMs: 0, remainingShare: 0 };
  }
  if (nowMs < start) return { phase: "pending", remainingMs: start - nowMs, remainingShare: 1 };
  // The window is at least 1 ms long here; the floor only guards the division.
  const share = Math.min(1, (end - nowMs) / Math.max(1, end - start));
  return { phase: "active", remainingMs: end - nowMs, remainingShare: share };
}

/** Controls may act outside a rental and inside an open window. */
export function phaseAllowsControl(phase: LeasePhaseName): boolean {
  return phase === "standing" || phase === "active";
}
