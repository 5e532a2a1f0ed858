// The operations through which the control screen and its link reach the
// robot's media and the proximity network. The proximity network arrives
// with a later subsystem; until then the screen calls an inert stand-in
// through the same operations, so that plugging the real part in changes
// what is passed, not how the screen and the link work.

import type { LinkMedia, LinkProximity } from "../link";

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
