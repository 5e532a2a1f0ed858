import { TormvaleApiError } from "../foundation/apiError";
import type { EntityImage, TestDriveBooking } from "../foundation/records";
import { parseIsoInstant } from "../foundation/isoTime";
import { isFreePrice, requireInstant, requireRecord, requireText } from "./rentalChecks";
import { rentalRequest } from "./rentalRequest";
import type { ScheduleSlot } from "./rentalTypes";

export const reservationNotConfirmed = "The reservation was not confirmed.";

/** The robot a slot is booked on. */
export interface BookableRobot {
  id: string;
  name: string;
  image: EntityImage | null;
}

/**
 * Books a free slot and returns the booking. The desk's intent must confirm
 * exactly what was asked for (this robot, this slot, the same start and end,
 * free and active): anything else is not shown as a booking, since the
 * operator would wait for a slot the desk did not give.
 */
export async function bookSlot(
  robot: BookableRobot,
  slot: ScheduleSlot,
  token: string,
  signal: AbortSignal | undefined,
): Promise<TestDriveBooking> {
  const data = await rentalRequest(
    `/device/${encodeURIComponent(robot.id)}/schedule/book`,
    token,
    signal,
    {
      slotId: slot.slotId,
      slotDate: slot.slotDate,
      startTime: slot.startTime,
      endTime: slot.endTime,
      priceEur: "0",
    },
  );
  const intent = requireRecord(data.intent);
  const start = requireInstant(intent.startedAt);
  const end = requireInstant(intent.expiresAt);
  const startMs = parseIsoInstant(start);
  const endMs = parseIsoInstant(end);
  const confirmed =
    intent.deviceId === robot.id &&
    intent.slotId === slot.slotId &&
    intent.status === "active" &&
    intent.isFree === true &&
    isFreePrice(intent.amountEur) &&
    startMs !== null &&
    endMs !== null &&
    startMs === parseIsoInstant(slot.start) &&
    endMs === parseIsoInstant(slot.end) &&
    startMs < endMs;
  if (!confirmed) throw new TormvaleApiError(reservationNotConfirmed, 502);
  return {
    leaseId: requireText(intent.leaseId),
    slotId: slot.slotId,
    start,
    end,
    tessirodId: robot.id,
    tessirodName: robot.name,
    image: robot.image,
  };
}
