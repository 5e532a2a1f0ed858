import { Loader, VideoOff } from "lucide-react";
import type { ReactNode } from "react";
import { LeaseScreen, StandbyScreen } from "./SafeStateScreens";
import { showsLeaseScreen } from "./screenState";
import type { LeasePhaseName } from "./types";

export interface VideoConsoleProps {
  robotId: string;
  showPlaceholder: boolean;
  isConnecting: boolean;
  isConnected: boolean;
  crtOverlay: boolean;
  /** The event log's last line, shown at the bottom of the picture, or null. */
  lastLog: string | null;
  isFeedPaused: boolean;
  leasePhase: LeasePhaseName;
  accessStartsAt: string | null | undefined;
  /** What is drawn over the picture (the head-up instruments). */
  children?: ReactNode;
}

/**
 * The robot's picture in its 16:9 bezel, and what covers it: the waiting
 * placeholder, the scan lines, the log line, and the lease or stand-by
 * screen. The video itself is drawn by the media part into the viewport.
 */
export function VideoConsole(props: VideoConsoleProps) {
  const { robotId, leasePhase } = props;
  return (
    <section className="rc-video-console" aria-label="Tessirod live video stream">
      <div className="rc-video-bezel">
        {["top-left", "top-right", "bottom-left", "bottom-right"].map((corner) => (
          <span key={corner} className={`rc-video-bolt is-${corner}`} aria-hidden="true" />
        ))}
        <div className="rc-video-viewport">
          {props.showPlaceholder && (
            <div className="rc-video-placeholder">
              {props.isConnecting ? (
                <Loader className="rc-video-placeholder-icon is-spinning" size={28} aria-hidden />
              ) : (
                <VideoOff className="rc-video-placeholder-icon" size={28} aria-hidden />
              )}
              <p className="rc-video-placeholder-title">
                {props.isConnecting ? "ACQUIRING QUORVANE SIGNAL" : "VIDEO CHANNEL STANDBY"}
              </p>
              <p className="rc-video-placeholder-note">
                {props.isConnected ? `WAITING FOR ${robotId}` : "HUB LINK REQUIRED"}
              </p>
            </div>
          )}
          {props.crtOverlay && <div className="rc-video-scanlines" aria-hidden="true" />}
          {props.children}
          {props.lastLog !== null && <p className="rc-video-log">{props.lastLog}</p>}
          {showsLeaseScreen(leasePhase) ? (
            <LeaseScreen
              robotId={robotId}
              phase={leasePhase}
              accessStartsAt={props.accessStartsAt}
            />
          ) : (
            props.isFeedPaused && <StandbyScreen robotId={robotId} />
          )}
        </div>
      </div>
    </section>
  );
}
