import { Anchor, ScanLine, Target } from "lucide-react";
import type { KeyboardEvent } from "react";
import { soundService } from "../foundation/sound";
import type { VisionStatus } from "./types";

export interface VisionKeysProps {
  /** Scanning is possible: live P4 video of a robot under control. */
  available: boolean;
  status: VisionStatus;
  /** A badge is held. */
  holding: boolean;
  scan: () => void;
  clear: () => void;
}

/** Docking keys that the robot cannot carry out yet: shown, never enabled. */
const dockKeys = [
  { label: "Mark dock, not available yet", caption: "MARK", Icon: Target },
  { label: "Auto dock, not available yet", caption: "DOCK", Icon: Anchor },
] as const;

/**
 * The media panel's camera-vision keys: the badge scan, and two docking
 * keys that are not available yet.
 */
export function VisionKeys({ available, status, holding, scan, clear }: VisionKeysProps) {
  const running = !holding && (status === "loading" || status === "searching");
  const press = () => {
    soundService.playClick();
    if (holding || running) clear();
    else scan();
  };
  const keepKeys = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key !== "Enter") return;
    // Enter belongs to this key: the window's key routing must not see it,
    // and a held Enter must not start and stop the scan in turn.
    event.stopPropagation();
    if (event.repeat) event.preventDefault();
  };
  return (
    <div className="rc-vision-keys" role="group" aria-label="Camera vision">
      <button
        type="button"
        className={`rc-vision-key rc-scan-key${running ? " is-scanning" : ""}${holding ? " is-on" : ""}`}
        aria-label={available ? "Scan marquelle" : "Marquelle scan needs live P4 video"}
        aria-pressed={holding || running}
        disabled={!available || status === "paused"}
        onMouseEnter={() => soundService.playHover()}
        onMouseLeave={() => soundService.playUnhover()}
        onKeyDown={keepKeys}
        onClick={press}
      >
        <ScanLine size={14} aria-hidden />
        <span>SCAN</span>
      </button>
      {dockKeys.map(({ label, caption, Icon }) => (
        <button key={caption} type="button" className="rc-vision-key" aria-label={label} disabled>
          <Icon size={14} aria-hidden />
          <span>{caption}</span>
        </button>
      ))}
    </div>
  );
}
