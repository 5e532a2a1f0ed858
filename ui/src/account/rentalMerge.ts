// How rentals join the robot list the root shows. Times are server time in
// milliseconds since the epoch.
import type { RobotRecord, TestDriveBooking } from "../foundation/records";
import { parseIsoInstant } from "../foundation/isoTime";
import type { RentalAgreement } from "./rentalTypes";

const rentalUnitClass = "FIELD TESSIROD";
const rentalAccessDetail = "LEASE SLOT";

/** Start and expiry of a rental in milliseconds, or null when either is missing. */
function interval(agreement: RentalAgreement): { start: number; end: number } | null {
  const start = parseIsoInstant(agreement.startedAt);
  const end = parseIsoInstant(agreement.expiresAt);
  return start === null || end === null ? null : { start, end };
}

/** True for an active lease of a robot that has not expired at `time`. */
export function isActiveRobotRental(agreement: RentalAgreement, time: number): boolean {
  if (agreement.deviceKind !== "tessirod" || agreement.status !== "active") return false;
  const span = interval(agreement);
  return span !== null && span.start < span.end && span.end > time;
}

/** The renter record of a lease, for the robot list. */
export function leaseRobotRecord(agreement: RentalAgreement): RobotRecord {
  const record: RobotRecord = {
    id: agreement.deviceId,
    name: agreement.deviceName.toUpperCase(),
    unitClass: rentalUnitClass,
    availability: "offline",
    accessBasis: "renter",
    accessDetail: rentalAccessDetail,
    leaseId: agreement.leaseId,
    image: agreement.image,
  };
  if (agreement.startedAt !== null) record.accessStartsAt = agreement.startedAt;
  if (agreement.expiresAt !== null) record.expiresAt = agreement.expiresAt;
  return record;
}

/** The renter record of a booked test drive, for a robot the list does not hold yet. */
export function bookingRobotRecord(booking: TestDriveBooking): RobotRecord {
  return {
    id: booking.tessirodId,
    name: booking.tessirodName.toUpperCase(),
    unitClass: rentalUnitClass,
    availability: "offline",
    accessBasis: "renter",
    accessDetail: rentalAccessDetail,
    leaseId: booking.leaseId,
    image: booking.image,
    accessStartsAt: booking.start,
    expiresAt: booking.end,
  };
}

/** The active rentals at `time`, earliest start first (ties keep their order). */
function activeRentals(agreements: readonly RentalAgreement[], time: number): RentalAgreement[] {
  return agreements
    .filter((agreement) => isActiveRobotRental(agreement, time))
    .sort((a, b) => (interval(a)?.start ?? 0) - (interval(b)?.start ?? 0));
}

/** The account's free test-drive slot that is active at `time`, the earliest when several are. */
export function bookingFromLeases(
  agreements: readonly RentalAgreement[],
  time: number,
): TestDriveBooking | null {
  const lease = activeRentals(agreements, time).find(
    (agreement) => agreement.isFree && agreement.mode === "slot" && agreement.slotId !== null,
  );
  if (
    lease === undefined ||
    lease.slotId === null ||
    lease.startedAt === null ||
    lease.expiresAt === null
  ) {
    return null;
  }
  return {
    leaseId: lease.leaseId,
    slotId: lease.slotId,
    start: lease.startedAt,
    end: lease.expiresAt,
    tessirodId: lease.deviceId,
    tessirodName: lease.deviceName,
    image: lease.image,
  };
}

/**
 * The roster with the active rentals at `time` merged in. Renter rows of the
 * roster stay only while a rental backs them; a robot the account holds by
 * other means keeps its roster row; a rental of a robot not in the roster is
 * added at the end. Each robot appears once, by the rental that starts first.
 */
export function mergeRentals(
  roster: readonly RobotRecord[],
  agreements: readonly RentalAgreement[],
  time: number,
): RobotRecord[] {
  const active = activeRentals(agreements, time);
  const rented = new Set(active.map((agreement) => agreement.deviceId));
  const robots = new Map<string, RobotRecord>();
  for (const robot of roster) {
    if (robot.accessBasis !== "renter" || rented.has(robot.id)) robots.set(robot.id, robot);
  }
  for (const rental of active) {
    const held = robots.get(rental.deviceId);
    if (held !== undefined && (held.accessBasis !== "renter" || held.leaseId !== undefined)) {
      continue;
    }
    // A renter row without a lease id is the roster's view of this rental;
    // the lease's record replaces it in place, keeping its presence.
    robots.set(rental.deviceId, {
      ...leaseRobotRecord(rental),
      availability: held?.availability ?? "offline",
    });
  }
  return [...robots.values()];
}
