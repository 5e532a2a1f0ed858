// The account and rental records that the root hands between its screens.
// The account subsystem parses them from the core web service; the root only
// reads the fields it navigates by (ids, access basis, expiry, booking end).

/** A presigned picture address of the maker's image store. */
export interface EntityImage {
  url: string;
  expiresAt: string;
}

export type RobotAvailability = "online" | "offline" | "maintenance";

export type AccessBasis = "operator" | "registrar" | "renter";

/** One robot the operator may open: from the roster, or a rental added to it. */
export interface RobotRecord {
  id: string;
  name: string;
  unitClass: string;
  availability: RobotAvailability;
  accessBasis: AccessBasis;
  accessDetail: string;
  image: EntityImage | null;
  /** Present on rentals: the instant the access ends. */
  expiresAt?: string;
  accessStartsAt?: string;
  leaseId?: string;
}

/** The signed-in operator, bound to the session token's subject. */
export interface OperatorProfile {
  supertokens_id: string;
  name: string | null;
  email?: string | null;
  activeMarquelleId?: string | null;
}

/** The operator's badge: a 64 x 64 picture of palette indices. */
export interface MarquelleArtwork {
  id: string;
  pixels: number[];
  palette: string[];
}

/** One free test-drive slot held by the account. */
export interface TestDriveBooking {
  leaseId: string;
  slotId: string;
  start: string;
  end: string;
  tessirodId: string;
  tessirodName: string;
  image: EntityImage | null;
}

/**
 * The renter record of a booked test drive, for a robot that the robot list
 * does not hold yet (the leases poll adds it later).
 */
export function bookingRobotRecord(booking: TestDriveBooking): RobotRecord {
  return {
    id: booking.tessirodId,
    name: booking.tessirodName.toUpperCase(),
    unitClass: "FIELD TESSIROD",
    availability: "offline",
    accessBasis: "renter",
    accessDetail: "LEASE SLOT",
    leaseId: booking.leaseId,
    accessStartsAt: booking.start,
    expiresAt: booking.end,
    image: booking.image,
  };
}
