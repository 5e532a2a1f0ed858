// The records of the rental desk: leases, week schedules and the robots of
// the free test drive.
import type { EntityImage } from "../foundation/records";

export type RentalDeviceKind = "tessirod" | "trellan" | "hovane";
export type RentalStatus = "pending" | "active" | "completed" | "cancelled";
export type RentalMode = "slot" | "subscription";

/** One lease of the signed-in account, as the leases answer lists it. */
export interface RentalAgreement {
  leaseId: string;
  deviceId: string;
  deviceKind: RentalDeviceKind;
  deviceName: string;
  image: EntityImage | null;
  status: RentalStatus;
  mode: RentalMode;
  /** A price text in euros, such as "0.00" or "12.50". */
  amountEur: string;
  /** True exactly when `amountEur` is a zero price. */
  isFree: boolean;
  slotId: string | null;
  /** Instant texts with a zone; when both are set the start is before the expiry. */
  startedAt: string | null;
  expiresAt: string | null;
}

/** One bookable slot of a robot's schedule, in maker time. */
export interface ScheduleSlot {
  /** The slot's date, ":" and the service's slot id: unique within a week. */
  id: string;
  /** The service's slot id. */
  slotId: string;
  /** YYYY-MM-DD in maker time. */
  slotDate: string;
  /** HH:MM in maker time. */
  startTime: string;
  endTime: string;
  /** The service's instant texts, naming the same instants as date and times. */
  start: string;
  end: string;
  /** Open to leasing, not taken, and starting after the present server time. */
  available: boolean;
  renterName: string | null;
}

/** One maker-time day of a week schedule. */
export interface ScheduleDay {
  /** ISO text of the instant at which the day begins. */
  date: string;
  /** Earliest start first. */
  slots: ScheduleSlot[];
}

/** A robot offered for the free test drive. */
export interface DemoFleetRobot {
  id: string;
  name: string;
  available: boolean;
  image: EntityImage | null;
}
