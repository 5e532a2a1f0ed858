import "./testDrive.css";
import { X } from "lucide-react";
import { useEffect, useEffectEvent, useId, useRef, useState } from "react";
import { GlassPanel } from "../foundation/glass";
import { soundService } from "../foundation/sound";
import { useServerNow } from "../foundation/useServerNow";
import type { DemoFleetRobot } from "./rentalTypes";
import { rememberScheduleClock, rememberedScheduleClock } from "./scheduleClockChoice";
import { TestDriveBookedView } from "./TestDriveBookedView";
import { TestDriveChoiceView } from "./TestDriveChoiceView";
import { TestDriveScheduleView } from "./TestDriveScheduleView";
import type { ScheduleClock } from "./testDriveText";
import { useDemoPhotos } from "./useDemoPhotos";
import { useTestDriveBooking } from "./useTestDriveBooking";

export interface TestDriveDialogProps {
  authToken: string | null;
  isAuthenticated: boolean;
  /** Starts a sign-in (the schedule's action while signed out). */
  onAuthenticationToggle: () => void;
  /** Enters control of the booked robot. */
  onEnterControl: () => void;
  onClose: () => void;
}

/**
 * The free test drive as a modal dialog over the menu: choose a robot, then
 * a slot of its week, book it, and wait for it; once the slot is live the
 * dialog leads into control. A booking published anywhere (here, or by the
 * leases poll) switches it to the booked view.
 */
export function TestDriveDialog({
  authToken,
  isAuthenticated,
  onAuthenticationToggle,
  onEnterControl,
  onClose,
}: TestDriveDialogProps) {
  const booking = useTestDriveBooking(authToken);
  const photos = useDemoPhotos(authToken);
  const now = useServerNow(true);
  const [view, setView] = useState<"tessirod" | "schedule">("tessirod");
  const [robot, setRobot] = useState<DemoFleetRobot | null>(null);
  const [clock, setClock] = useState<ScheduleClock>(rememberedScheduleClock);
  const panel = useRef<HTMLElement>(null);
  const titleId = useId();

  const close = useEffectEvent(() => onClose());

  useEffect(() => {
    panel.current?.focus();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      // Heard before anything else and consumed: on the menu the root would
      // otherwise take the same key press as "leave the program".
      event.preventDefault();
      event.stopPropagation();
      close();
    };
    window.addEventListener("keydown", onKeyDown, { capture: true });
    return () => window.removeEventListener("keydown", onKeyDown, { capture: true });
  }, []);

  const changeClock = (next: ScheduleClock) => {
    rememberScheduleClock(next);
    setClock(next);
  };

  let content;
  if (booking !== null) {
    content = (
      <TestDriveBookedView
        booking={booking}
        clock={clock}
        now={now}
        onEnterControl={() => {
          soundService.playClick();
          onEnterControl();
        }}
        onClose={onClose}
      />
    );
  } else if (view === "schedule" && robot !== null) {
    content = (
      <TestDriveScheduleView
        robot={robot}
        clock={clock}
        now={now}
        authToken={authToken}
        isAuthenticated={isAuthenticated}
        onAuthenticationToggle={onAuthenticationToggle}
        onClockChange={changeClock}
        onBack={() => setView("tessirod")}
      />
    );
  } else {
    content = (
      <TestDriveChoiceView
        images={photos}
        selected={robot}
        onSelect={setRobot}
        onContinue={() => {
          soundService.playClick();
          setView("schedule");
        }}
      />
    );
  }

  return (
    <div
      className="test-drive-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <GlassPanel
        ref={panel}
        className="test-drive-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        title={booking !== null ? "TEST DRIVE BOOKED" : "FREE TEST DRIVE"}
        titleId={titleId}
        headEnd={
          <div className="test-drive-head-end">
            <span className="test-drive-tag">DEMO STAGE</span>
            <button type="button" className="test-drive-close" aria-label="Close" onClick={onClose}>
              <X size={18} aria-hidden="true" />
            </button>
          </div>
        }
      >
        {content}
      </GlassPanel>
    </div>
  );
}
