import { parseIsoInstant } from "../foundation/isoTime";
import { isPlainObject } from "./telemetry";
import type { AccessBasis, LeaseState, LeaseWindow } from "./types";

/** The hub never grants more than this much server time at once. */
export const maxGrantMs = 5_000;

/**
 * The page stops acting at least this long before a grant ends, so that a
 * command in flight still arrives inside the grant.
 */
export const minLeaseMarginMs = 250;

/** What the lease checks read from the server clock. */
export interface LeaseClock {
  readonly ready: boolean;
  readonly uncertaintyMs: number;
  now(): number;
}

const serverTimestampPattern = /^\d{4}-\d{2}-\d{2}T.*Z$/;

/**
 * A UTC time text of the hub. The shape test keeps out offsets and bare
 * dates; the project's one instant parser decides whether it is a real time.
 */
export function isServerTimestamp(value: unknown): value is string {
  return (
    typeof value === "string" &&
    serverTimestampPattern.test(value) &&
    parseIsoInstant(value) !== null
  );
}

function instant(text: string): number {
  // Only called on texts that passed isServerTimestamp.
  return parseIsoInstant(text) ?? Number.NaN;
}

const bases: readonly unknown[] = [null, "operator", "registrar", "renter"];

function readLease(value: unknown): LeaseWindow | null | undefined {
  if (value === null) return null;
  if (!isPlainObject(value)) return undefined;
  const { leaseId, startedAt, expiresAt } = value;
  if (typeof leaseId !== "string" || leaseId === "") return undefined;
  if (!isServerTimestamp(startedAt) || !isServerTimestamp(expiresAt)) return undefined;
  if (!(instant(startedAt) < instant(expiresAt))) return undefined;
  return { leaseId, startedAt, expiresAt };
}

/**
 * The grant in `payload` when it is well formed, for this robot, and
 * consistent in itself; null at the first rule it breaks. The hub is trusted
 * to decide who may act, but not to send a grant that contradicts itself:
 * such a grant would let the page act outside what it states.
 */
export function validateLeaseState(payload: unknown, robotId: string): LeaseState | null {
  if (!isPlainObject(payload)) return null;
  const { protocolVersion, deviceId, serverTime, accessBasis, canControl, canObserve } = payload;
  if (protocolVersion !== 1 || deviceId !== robotId || !isServerTimestamp(serverTime)) return null;
  if (!Object.hasOwn(payload, "accessBasis") || !bases.includes(accessBasis)) return null;
  if (typeof canControl !== "boolean") return null;
  if (canObserve !== undefined && typeof canObserve !== "boolean") return null;
  const basis = accessBasis as AccessBasis | null;

  const observe = canObserve === true;
  if (observe && (canControl || (basis !== "operator" && basis !== "registrar"))) return null;

  if (!Object.hasOwn(payload, "lease")) return null;
  const lease = readLease(payload.lease);
  if (lease === undefined) return null;
  if (observe && lease === null) return null;

  const validUntil = payload.validUntil;
  if (canControl || observe) {
    if (basis === null || !isServerTimestamp(validUntil)) return null;
    const issued = instant(serverTime);
    const until = instant(validUntil);
    if (!(until > issued) || until - issued > maxGrantMs) return null;
    if (basis === "renter") {
      if (lease === null) return null;
      if (issued < instant(lease.startedAt) || until > instant(lease.expiresAt)) return null;
    }
  } else if (validUntil !== null) {
    return null;
  }

  return {
    protocolVersion: 1,
    deviceId: robotId,
    serverTime,
    accessBasis: basis,
    canControl,
    canObserve: observe,
    validUntil,
    lease,
  };
}

/** A grant's times in milliseconds, parsed once when the grant is accepted. */
export interface LeaseTimes {
  serverTime: number;
  /** Minus infinity without `validUntil`. */
  validUntil: number;
  startedAt: number | null;
  expiresAt: number | null;
}

export function leaseTimes(grant: LeaseState): LeaseTimes {
  return {
    serverTime: instant(grant.serverTime),
    validUntil: grant.validUntil === null ? Number.NEGATIVE_INFINITY : instant(grant.validUntil),
    startedAt: grant.lease === null ? null : instant(grant.lease.startedAt),
    expiresAt: grant.lease === null ? null : instant(grant.lease.expiresAt),
  };
}

/**
 * Twice the clock's uncertainty and a little more, never under 250 ms;
 * infinite while the clock has no anchor, so every deadline is already past.
 */
export function leaseMargin(clock: Pick<LeaseClock, "uncertaintyMs">): number {
  return marginFor(clock.uncertaintyMs);
}

/** `leaseMargin` of an uncertainty given in milliseconds. */
export function marginFor(uncertaintyMs: number): number {
  return Math.max(minLeaseMarginMs, 2 * uncertaintyMs + 50);
}

/**
 * Whether the grant allows anything at this moment of server time. Every
 * comparison widens by the clock's uncertainty against the page, so a doubt
 * about the time counts as no permission.
 */
export function grantPermits(grant: LeaseState, times: LeaseTimes, clock: LeaseClock): boolean {
  return clock.ready && grantPermitsAt(grant, times, clock.now(), clock.uncertaintyMs);
}

/**
 * `grantPermits` at server time `now` with uncertainty `u`, for callers that
 * read the clock once for several tests.
 */
export function grantPermitsAt(
  grant: LeaseState,
  times: LeaseTimes,
  now: number,
  u: number,
): boolean {
  if ((!grant.canControl && !grant.canObserve) || grant.validUntil === null) return false;
  if (now + u >= times.validUntil) return false;
  switch (grant.accessBasis) {
    case "operator":
    case "registrar":
      return true;
    case "renter":
      return (
        times.startedAt !== null &&
        times.expiresAt !== null &&
        now - u >= times.startedAt &&
        now + u < times.expiresAt
      );
    default:
      return false;
  }
}

export function hasLeasePermission(grant: LeaseState, clock: LeaseClock): boolean {
  return grantPermits(grant, leaseTimes(grant), clock);
}

/** Server time at which the page stops acting on the grant. */
export function leaseDeadline(grant: LeaseState, clock: Pick<LeaseClock, "uncertaintyMs">): number {
  return leaseDeadlineFrom(leaseTimes(grant), clock);
}

export function leaseDeadlineFrom(
  times: LeaseTimes,
  clock: Pick<LeaseClock, "uncertaintyMs">,
): number {
  return times.validUntil - leaseMargin(clock);
}
