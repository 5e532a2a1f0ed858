import type { ReactNode } from "react";
import { makerClockTime } from "./screenState";

function Corners() {
  return (
    <>
      <span className="rc-standby-corner is-top-left" aria-hidden="true" />
      <span className="rc-standby-corner is-top-right" aria-hidden="true" />
      <span className="rc-standby-corner is-bottom-left" aria-hidden="true" />
      <span className="rc-standby-corner is-bottom-right" aria-hidden="true" />
    </>
  );
}

function Emblem() {
  return (
    <svg className="rc-standby-emblem" viewBox="0 0 48 48" aria-hidden="true">
      <circle cx="24" cy="24" r="20" fill="none" stroke="currentColor" strokeWidth="1.5" />
      <path d="M24 10v14l9 6" fill="none" stroke="currentColor" strokeWidth="2" />
    </svg>
  );
}

function SafeStateFrame({ className, children }: { className: string; children: ReactNode }) {
  return (
    <div className={className} role="status" aria-live="polite">
      <Corners />
      <Emblem />
      {children}
    </div>
  );
}

/** Covers the video while the robot is held in stand-by. */
export function StandbyScreen({ robotId }: { robotId: string }) {
  return (
    <SafeStateFrame className="rc-standby-screen">
      <p className="rc-standby-kicker">TORMVALE SAFE STATE // {robotId}</p>
      <p className="rc-standby-title">ROBOT IN STANDBY</p>
      <p className="rc-standby-subtitle">QUORVANE LOCKED</p>
      <ul className="rc-standby-lines">
        <li> VIDEO UPLINK OFFLINE</li>
        <li> EXTERNAL LIGHTING OFF</li>
      </ul>
      <p className="rc-standby-hint">PRESS RESUME SYSTEMS TO RESTORE CONTROL</p>
    </SafeStateFrame>
  );
}

export interface LeaseScreenProps {
  robotId: string;
  phase: "pending" | "ended";
  /** When the lease opens, from the hub's grant or the roster. */
  accessStartsAt: string | null | undefined;
}

/** Covers the video before a rental opens and after it ends. */
export function LeaseScreen({ robotId, phase, accessStartsAt }: LeaseScreenProps) {
  return (
    <SafeStateFrame className={`rc-standby-screen rc-lease-screen is-${phase}`}>
      <p className="rc-standby-kicker">LEASE SLOT // {robotId}</p>
      {phase === "pending" ? (
        <>
          <p className="rc-standby-title">ACCESS GRANTED</p>
          <p className="rc-standby-subtitle">CONTROL OPENS AT {makerClockTime(accessStartsAt)}</p>
          <p className="rc-standby-hint">THE VIDEO STREAM STARTS WITH YOUR SLOT</p>
        </>
      ) : (
        <>
          <p className="rc-standby-title">SESSION ENDED</p>
          <p className="rc-standby-subtitle">CONTROL CLOSED</p>
          <p className="rc-standby-hint">PRESS ESC TO RETURN TO THE MENU</p>
        </>
      )}
    </SafeStateFrame>
  );
}
