import { Power } from "lucide-react";
import { soundService } from "../foundation/sound";
import type { EventLogEntry } from "../foundation/types";

export interface MediaDeskProps {
  /** The event log's last entry, shown on the console display. */
  consoleEntry: EventLogEntry;
  isFeedPaused: boolean;
  targetAvailable: boolean;
  toggleStandbyMode: () => void;
}

/**
 * The media panel's console display and its stand-by key: the log's last
 * line, and the one key that enters stand-by or brings the robot back from
 * it. The resolution, audio and vision keys join them with the media part.
 */
export function MediaDesk({
  consoleEntry,
  isFeedPaused,
  targetAvailable,
  toggleStandbyMode,
}: MediaDeskProps) {
  return (
    <div className="rc-optics-section">
      <p className="rc-console-display" title={`${consoleEntry.time}  ${consoleEntry.message}`}>
        <span className="rc-console-time">{consoleEntry.time}</span>
        <span className="rc-console-message">{consoleEntry.message}</span>
      </p>
      <button
        type="button"
        className={`rc-panel-key rc-standby-key${isFeedPaused ? " is-lit is-green" : " is-red"}`}
        aria-label={isFeedPaused ? "Resume active systems" : "Enter standby mode"}
        disabled={!targetAvailable}
        onMouseEnter={() => soundService.playHover()}
        onMouseLeave={() => soundService.playUnhover()}
        onClick={toggleStandbyMode}
      >
        <span className="rc-panel-key-screw" aria-hidden="true" />
        <span className="rc-panel-key-well" aria-hidden="true">
          <span className="rc-panel-key-cap">
            <span className="rc-panel-key-light" />
            <Power size={14} />
          </span>
        </span>
        <span className="rc-panel-key-text">
          <span className="rc-panel-key-title">
            {isFeedPaused ? "RESUME SYSTEMS" : "ENTER STANDBY"}
          </span>
          {isFeedPaused && <span className="rc-panel-key-subtitle">RETURN TO ACTIVE MODE</span>}
        </span>
        <span className="rc-panel-key-screw" aria-hidden="true" />
      </button>
    </div>
  );
}
