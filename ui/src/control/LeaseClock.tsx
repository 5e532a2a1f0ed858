import { useEffect, useRef } from "react";
import { soundService } from "../foundation/sound";
import {
  leaseClockCaptions,
  leaseClockStage,
  leaseCountdown,
  ringDash,
  ringRadius,
  ringShare,
} from "./screenState";
import type { LeasePhase } from "./types";

/**
 * The header's lease clock: a countdown and a ring of the remaining share.
 * The warning sound marks the turn to the last five minutes and to the last
 * minute; the stage the screen opens in is not announced.
 */
export function LeaseClock({ lease }: { lease: LeasePhase }) {
  const stage = leaseClockStage(lease);
  const previous = useRef(stage);

  useEffect(() => {
    if (stage === previous.current) return;
    previous.current = stage;
    if (stage === "warning" || stage === "final") soundService.playWarning();
  }, [stage]);

  return (
    <div className={`rc-lease-clock is-${stage}`} role="timer" aria-label="Lease clock">
      <svg className="rc-lease-ring" viewBox="0 0 36 36" aria-hidden="true">
        <circle className="rc-lease-ring-track" cx="18" cy="18" r={ringRadius} />
        <circle
          className="rc-lease-ring-arc"
          cx="18"
          cy="18"
          r={ringRadius}
          transform="rotate(-90 18 18)"
          strokeDasharray={ringDash(ringShare(lease))}
        />
      </svg>
      <span className="rc-lease-text">
        <span className="rc-lease-caption">{leaseClockCaptions[stage]}</span>
        <span className="rc-lease-countdown">{leaseCountdown(lease.remainingMs)}</span>
      </span>
    </div>
  );
}
