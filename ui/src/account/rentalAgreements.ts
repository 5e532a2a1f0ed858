import { invalidEntityImage, parseEntityImage } from "./entityImage";
import {
  instantMs,
  invalidRentalInterval,
  isFreePrice,
  isPriceText,
  malformed,
  requireInstant,
  requireRecord,
  requireText,
} from "./rentalChecks";
import { rentalRequest } from "./rentalRequest";
import type { RentalAgreement, RentalDeviceKind, RentalMode, RentalStatus } from "./rentalTypes";

const invalidAgreement = "Invalid rental agreement.";
const invalidAgreements = "Invalid rental agreements.";

const deviceKinds: readonly RentalDeviceKind[] = ["tessirod", "trellan", "hovane"];
const statuses: readonly RentalStatus[] = ["pending", "active", "completed", "cancelled"];
const modes: readonly RentalMode[] = ["slot", "subscription"];

function oneOf<T extends string>(value: unknown, allowed: readonly T[]): T {
  if (typeof value !== "string" || !(allowed as readonly string[]).includes(value)) {
    throw malformed(invalidAgreement);
  }
  return value as T;
}

function hasKey(record: Record<string, unknown>, key: string): boolean {
  return Object.hasOwn(record, key);
}

/**
 * One lease of the leases answer, checked field by field. Every key is
 * required; a lease that breaks any rule fails with a 502, because a lease
 * decides which robot the operator may open and until when.
 */
export function parseRentalAgreement(value: unknown): RentalAgreement {
  const lease = requireRecord(value);
  const leaseId = requireText(lease.leaseId);
  const deviceId = requireText(lease.deviceId);
  const deviceKind = oneOf(lease.deviceKind, deviceKinds);
  const deviceName = requireText(lease.deviceName);
  // A missing image is no "no image": the desk always sends the key.
  if (!hasKey(lease, "image")) throw malformed(invalidEntityImage);
  const image = parseEntityImage(lease.image);
  const status = oneOf(lease.status, statuses);
  const mode = oneOf(lease.mode, modes);
  if (!isPriceText(lease.amountEur)) throw malformed(invalidAgreement);
  const amountEur = lease.amountEur;
  // The flag must agree with the price: a paid lease marked free, or the
  // reverse, is a desk fault and must not be shown as a free test drive.
  if (typeof lease.isFree !== "boolean" || lease.isFree !== isFreePrice(amountEur)) {
    throw malformed(invalidAgreement);
  }
  const isFree = lease.isFree;
  // A missing key is no null: it fails the text checks below.
  const slotId = lease.slotId === null ? null : requireText(lease.slotId);
  const startedAt = lease.startedAt === null ? null : requireInstant(lease.startedAt);
  const expiresAt = lease.expiresAt === null ? null : requireInstant(lease.expiresAt);
  if (startedAt !== null && expiresAt !== null && instantMs(startedAt) >= instantMs(expiresAt)) {
    throw malformed(invalidRentalInterval);
  }
  return {
    leaseId,
    deviceId,
    deviceKind,
    deviceName,
    image,
    status,
    mode,
    amountEur,
    isFree,
    slotId,
    startedAt,
    expiresAt,
  };
}

/**
 * The leases of a leases answer's `data`. One invalid lease fails the whole
 * list, so a load never shows part of the account's rentals.
 */
export function parseRentalAgreements(data: Record<string, unknown>): RentalAgreement[] {
  requireInstant(data.serverTime);
  if (!Array.isArray(data.leases)) throw malformed(invalidAgreements);
  return data.leases.map(parseRentalAgreement);
}

/** The leases of the account that `token` signs in. */
export async function fetchRentalAgreements(
  token: string,
  signal: AbortSignal | undefined,
): Promise<RentalAgreement[]> {
  return parseRentalAgreements(await rentalRequest("/me/leasing", token, signal));
}
