import "./testDrive.css";
import { CalendarClock, ChevronRight, Gamepad2 } from "lucide-react";
import { useEffect } from "react";
import { GlassButton, GlassRing } from "../foundation/glass";
import { soundService } from "../foundation/sound";
import { useServerNow } from "../foundation/useServerNow";
import { publishBooking } from "./bookingStore";
import { bookingPhase, dockTexts, stripFacet } from "./testDriveText";
import { useTestDriveBooking } from "./useTestDriveBooking";

export interface TestDriveDockProps {
  authToken: string | null;
  /** Opens the test-drive dialog. */
  onOpen: () => void;
  /** Enters control of the booked robot once its slot is live. */
  onEnterControl: () => void;
}

/**
 * The strip near the menu's bottom edge that offers the free test drive,
 * counts down to a booked slot, and leads into control once it is live.
 */
export function TestDriveDock({ authToken, onOpen, onEnterControl }: TestDriveDockProps) {
  const booking = useTestDriveBooking(authToken);
  // The clock ticks only while there is something to count down to.
  const now = useServerNow(booking !== null);
  const phase = bookingPhase(booking, now);
  const { kicker, title } = dockTexts(booking, now);

  useEffect(() => {
    // A slot that has ended is over for the whole page.
    if (phase === "ended") publishBooking(null, authToken);
  }, [phase, authToken]);

  const live = phase === "live";
  const stateClass = live ? " is-live" : phase === "counting" ? " is-counting" : "";
  const Icon = booking !== null ? CalendarClock : Gamepad2;

  return (
    <GlassButton
      className={`test-drive-strip${stateClass}`}
      shape={(_, height) => ({ facet: stripFacet(height) })}
      aria-haspopup={live ? undefined : "dialog"}
      onMouseEnter={() => soundService.playHover()}
      onMouseLeave={() => soundService.playUnhover()}
      onClick={() => {
        soundService.playClick();
        if (live) onEnterControl();
        else onOpen();
      }}
    >
      <span className="test-drive-socket">
        <GlassRing />
        <Icon className="test-drive-socket-icon" size={18} aria-hidden="true" />
      </span>
      <span className="test-drive-strip-text">
        <span className="test-drive-kicker">{kicker}</span>
        <span className="glass-button-title test-drive-strip-title">{title}</span>
      </span>
      <ChevronRight className="glass-button-chevron" aria-hidden="true" />
    </GlassButton>
  );
}
