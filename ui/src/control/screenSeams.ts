// The parts of the control screen that arrive with later subsystems: the
// robot's media (video, audio, the legacy camera stream), the proximity
// network and the head-up telemetry. Until then the screen and its link call
// these inert stand-ins through the same operations, so that plugging the
// real parts in changes what is passed, not how the screen and the link work.

import type { LinkMedia, LinkProximity, LinkSocket, TelemetrySnapshot } from "../link";

/** The media operations the link and the screen call. */
export interface ScreenMedia extends LinkMedia {
  /** The board preset that the workshop service names for the robot. */
  adoptManifestBoard: (board: string) => void;
  /** Ends the robot's P4 media session, if one is open. */
  closeSession: () => void;
  /** Asks a legacy camera to stop streaming. */
  stopLegacyStream: () => void;
  /** Closes or resumes the media for stand-by. */
  setFeedPaused: (paused: boolean) => void;
  /** Clears the picture. */
  blankVideo: () => void;
}

/** Media that shows nothing: no board is known, so the screen shows no video. */
export function createInertMedia(): ScreenMedia {
  const nothing = () => {};
  return {
    clearStreamRate: nothing,
    clearVideo: nothing,
    drawJpegFrame: nothing,
    applyStreamTelemetry: nothing,
    attachP4Controller: (socket: LinkSocket) => void socket,
    detachP4Controller: nothing,
    closeP4Session: nothing,
    resumeP4Session: nothing,
    resumeLegacyMedia: (socket: LinkSocket) => void socket,
    adoptLinkBoard: nothing,
    p4AvailableRef: { current: false },
    adoptManifestBoard: nothing,
    closeSession: nothing,
    stopLegacyStream: nothing,
    setFeedPaused: nothing,
    blankVideo: nothing,
  };
}

/** The proximity network's operations that the link and the screen call. */
export interface ScreenProximity extends LinkProximity {
  /** The terminal is shown and no badge is held; it then takes every key. */
  terminalOpen: boolean;
  handleKeyDown: (event: KeyboardEvent, keyName: string, editable: boolean) => void;
  releaseSoftKey: () => void;
  /** Drops a request that is waiting for the robot. */
  cancelRequest: () => void;
}

/** A proximity network with no terminal and nothing to reset. */
export function createInertProximity(): ScreenProximity {
  const nothing = () => {};
  return {
    resetCalvorn: nothing,
    clearBleTimer: nothing,
    attachCalvorn: nothing,
    terminalOpen: false,
    handleKeyDown: nothing,
    releaseSoftKey: nothing,
    cancelRequest: nothing,
  };
}

/** The head-up readings' intake. */
export interface ScreenTelemetry {
  applyTelemetry: (snapshot: TelemetrySnapshot) => void;
  clearTelemetry: () => void;
}

export function createInertTelemetry(): ScreenTelemetry {
  return { applyTelemetry: () => {}, clearTelemetry: () => {} };
}
