// The operations through which the control screen and its link reach the
// robot's media and the proximity network.

import type { LinkMedia, LinkProximity } from "../link";
import type { CalvornNetworkHandle } from "../proximity";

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
  /** The terminal is shown; unless a badge card covers it, it takes every key. */
  terminalOpen: boolean;
  handleKeyDown: (event: KeyboardEvent, keyName: string, editable: boolean) => void;
  releaseSoftKey: () => void;
  /** Drops a request that is waiting for the robot. */
  cancelRequest: () => void;
  /** Forgets the roster and the menu when stand-by is engaged. */
  resetForStandby: () => void;
}

/** The network's operations as the screen and the link call them. */
export function screenProximity(network: CalvornNetworkHandle): ScreenProximity {
  return {
    resetCalvorn: network.resetLinkState,
    clearBleTimer: network.clearBleTimer,
    attachCalvorn: network.attachCalvorn,
    terminalOpen: network.showBleDevices,
    handleKeyDown: network.handleKeyDown,
    releaseSoftKey: network.releaseSoftKey,
    cancelRequest: network.cancelCalvornRequest,
    resetForStandby: network.resetForStandby,
  };
}
