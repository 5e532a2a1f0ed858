import { Loader, VideoOff } from "lucide-react";
import type { ReactNode, Ref, SyntheticEvent } from "react";
import { NATIVE_VIDEO_BOX_ATTRIBUTE } from "../../media";
import { LeaseScreen, StandbyScreen } from "../SafeStateScreens";
import { showsLeaseScreen } from "../screenState";
import type { LeasePhaseName } from "../types";
import "./hud.css";

export interface VideoConsoleProps {
  /** The console, whose size the bezel follows. */
  consoleRef?: Ref<HTMLElement>;
  bezelRef?: Ref<HTMLDivElement>;
  /** The robot's WebRTC video element, which the media session fills. */
  videoRef?: Ref<HTMLVideoElement>;
  /** The legacy JPEG canvas. */
  canvasRef?: Ref<HTMLCanvasElement>;
  /** Receives the video's size when its metadata loads and whenever it changes. */
  updateVideoDimensions?: (width: number, height: number) => void;
  p4VideoHidden: boolean;
  canvasHidden: boolean;
  showPlaceholder: boolean;
  isConnecting: boolean;
  isConnected: boolean;
  robotId: string;
  crtOverlay: boolean;
  /** The event log's last line, shown at the bottom of the picture, or null. */
  lastLog: string | null;
  isFeedPaused: boolean;
  leasePhase: LeasePhaseName;
  /** When the lease opens, for the lease screen. */
  accessStartsAt: string | null | undefined;
  /** The badge scan's overlay, drawn under the instruments. */
  badgeOverlay?: ReactNode;
  /** The head-up instruments. */
  children?: ReactNode;
}

const bolts = ["top-left", "top-right", "bottom-left", "bottom-right"] as const;

/**
 * The large picture of the control screen, drawn bottom to top: the robot's
 * video or the JPEG canvas, the waiting placeholder, the scan lines, the
 * badge overlay, the instruments, the last log line, and the lease or
 * stand-by screen over everything.
 */
export function VideoConsole({
  consoleRef,
  bezelRef,
  videoRef,
  canvasRef,
  ...props
}: VideoConsoleProps) {
  const { robotId, leasePhase, updateVideoDimensions } = props;
  const reportSize = (event: SyntheticEvent<HTMLVideoElement>) => {
    const video = event.currentTarget;
    updateVideoDimensions?.(video.videoWidth, video.videoHeight);
  };
  return (
    <section ref={consoleRef} className="rc-video-console" aria-label="Tessirod live video stream">
      <div ref={bezelRef} className="rc-video-bezel">
        {bolts.map((corner) => (
          <span key={corner} className={`rc-video-bolt is-${corner}`} aria-hidden="true" />
        ))}
        {/* The viewport's backgrounds give way to a picture the window draws
            under the page (hud.css). */}
        <div className="rc-video-viewport" {...{ [NATIVE_VIDEO_BOX_ATTRIBUTE]: "" }}>
          <video
            ref={videoRef}
            className="rc-video-p4"
            playsInline
            hidden={props.p4VideoHidden}
            onLoadedMetadata={reportSize}
            onResize={reportSize}
          />
          <canvas ref={canvasRef} className="rc-video-canvas" hidden={props.canvasHidden} />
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
          {props.badgeOverlay}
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
