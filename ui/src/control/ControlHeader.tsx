import "./controlHeader.css";
import { RefreshCw, SlidersHorizontal } from "lucide-react";
import type { ReactNode } from "react";
import { CitizenName } from "../account";
import type { MarquelleArtwork, RobotRecord } from "../foundation/records";
import { GlassButton } from "../foundation/glass";
import { soundService } from "../foundation/sound";
import { LeaseClock } from "./LeaseClock";
import { RobotSelector } from "./RobotSelector";
import type { LinkTone } from "./screenState";
import type { LeasePhase } from "./types";

/** The small glass shape of the header's keys. */
const smallShape = () => ({ radius: 5, facet: 9, facetRadius: 1.2 });

interface HeaderKeyProps {
  className: string;
  label: string;
  caption: string;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
  extra?: Record<string, unknown>;
}

function HeaderKey({
  className,
  label,
  caption,
  disabled,
  onClick,
  children,
  extra,
}: HeaderKeyProps) {
  return (
    <GlassButton
      className={`rc-header-key ${className}`}
      shape={smallShape}
      aria-label={label}
      title={caption}
      disabled={disabled}
      onMouseEnter={() => soundService.playHover()}
      onMouseLeave={() => soundService.playUnhover()}
      onClick={onClick}
      {...extra}
    >
      {children}
      <span className="rc-header-key-caption">{caption}</span>
    </GlassButton>
  );
}

export interface ControlHeaderProps {
  robots: readonly RobotRecord[];
  robotId: string;
  onTessirodSelect: (robotId: string) => void;
  status: { label: string; tone: LinkTone };
  lease: LeasePhase;
  isConnecting: boolean;
  isExiting: boolean;
  /** Not connected, or the robot is not online. */
  linkLost: boolean;
  onRelink: () => void;
  setupOpen: boolean;
  onOpenSetup: () => void;
  onMenu: () => void;
  operatorName: string | null;
  operatorMarquelle: MarquelleArtwork | null;
}

/** The control screen's header: the robot, the link keys, the lease clock, the operator and MENU. */
export function ControlHeader(props: ControlHeaderProps) {
  const { isConnecting, isExiting, linkLost, operatorName } = props;
  const busy = isConnecting || isExiting;
  const calling = linkLost && !busy;
  return (
    <header className="rc-header">
      <div className="rc-header-left">
        <img className="rc-logo" src="/assets/logo.svg" alt="Tormvale" />
        <RobotSelector
          robots={props.robots}
          selectedId={props.robotId}
          onSelect={props.onTessirodSelect}
          statusLabel={props.status.label}
          statusTone={props.status.tone}
        />
        <div className="rc-header-keys">
          <HeaderKey
            className={`rc-relink${calling ? " is-calling" : ""}`}
            label={isConnecting ? "Linking" : "Relink"}
            caption={isConnecting ? "LINKING" : "RELINK"}
            disabled={busy}
            onClick={props.onRelink}
          >
            <RefreshCw
              className={isConnecting ? "rc-header-icon is-spinning" : "rc-header-icon"}
              size={16}
              aria-hidden
            />
          </HeaderKey>
          <HeaderKey
            className="rc-setup-key"
            label="Device setup"
            caption="DEVICE SETUP"
            onClick={props.onOpenSetup}
            extra={{ "aria-haspopup": "dialog", "aria-expanded": props.setupOpen }}
          >
            <SlidersHorizontal className="rc-header-icon" size={16} aria-hidden />
          </HeaderKey>
        </div>
      </div>
      <div className="rc-header-centre">
        {props.lease.phase !== "standing" && <LeaseClock lease={props.lease} />}
      </div>
      <div className="rc-header-right">
        <div
          className="rc-profile"
          aria-label={`Signed in as ${operatorName !== null && operatorName !== "" ? operatorName : "unknown"}`}
        >
          {operatorName !== null && operatorName !== "" ? (
            <CitizenName name={operatorName} marquelle={props.operatorMarquelle} />
          ) : (
            "--"
          )}
        </div>
        <HeaderKey className="rc-menu-key" label="Menu (Esc)" caption="MENU" onClick={props.onMenu}>
          <kbd className="rc-keycap">ESC</kbd>
        </HeaderKey>
      </div>
    </header>
  );
}
