import type { TestDriveBooking } from "../foundation/records";
import { formatCountdown } from "./countdown";
import { TestDriveAction } from "./TestDriveAction";
import { TestDriveUnit } from "./TestDriveUnit";
import {
  bookingPhase,
  clockCaption,
  slotLabel,
  untilStart,
  type ScheduleClock,
} from "./testDriveText";

export interface TestDriveBookedViewProps {
  booking: TestDriveBooking;
  clock: ScheduleClock;
  now: number;
  onEnterControl: () => void;
  onClose: () => void;
}

/** The held slot: when it is, the countdown to it, and the way into control once it is live. */
export function TestDriveBookedView({
  booking,
  clock,
  now,
  onEnterControl,
  onClose,
}: TestDriveBookedViewProps) {
  const live = bookingPhase(booking, now) === "live";
  return (
    <div className="test-drive-view test-drive-booked">
      <p className="test-drive-context">
        <TestDriveUnit name={booking.tessirodName} id={booking.tessirodId} />
      </p>
      <div className="test-drive-booked-centre">
        <p className="test-drive-booked-slot">
          {slotLabel(booking, clock)}
          <span className="test-drive-booked-clock">{clockCaption(clock, booking.start)}</span>
        </p>
        <p className="test-drive-booked-label">{live ? "ACCESS" : "ACCESS IN"}</p>
        <p className={live ? "test-drive-booked-count is-live" : "test-drive-booked-count"}>
          {live ? "OPEN" : formatCountdown(untilStart(booking, now))}
        </p>
        <p className="test-drive-booked-note">
          {live ? "YOUR SLOT IS LIVE" : "TESSIROD CONTROL OPENS WHEN YOUR SLOT STARTS"}
        </p>
      </div>
      <div className="test-drive-booked-foot">
        <TestDriveAction
          label={live ? "TESSIROD CONTROL" : "DONE"}
          chevron={live}
          onAction={live ? onEnterControl : onClose}
        />
      </div>
    </div>
  );
}
