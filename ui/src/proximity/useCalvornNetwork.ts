import { useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { LinkSocket } from "../link";
import { soundService } from "../foundation/sound";
import { CalvornNetwork, type CalvornSnapshot } from "./calvornNetwork";
import type { CalvornSounds } from "./types";

export interface CalvornNetworkInputs {
  socketRef: { current: LinkSocket | null };
  feedPausedRef: { current: boolean };
  targetAvailable: boolean;
  isFeedPaused: boolean;
  pushLog: (message: string) => void;
  sounds?: CalvornSounds;
}

/** The network's snapshot with its operations, as the screen, the link and the console use them. */
export interface CalvornNetworkHandle extends CalvornSnapshot {
  network: CalvornNetwork;
  calvornMenuRef: CalvornNetwork["calvornMenuRef"];
  calvornScanButtonRef: CalvornNetwork["calvornScanButtonRef"];
  triggerBleScan: () => void;
  cancelCalvornRequest: () => void;
  clearBleTimer: () => void;
  resetLinkState: () => void;
  resetForStandby: () => void;
  attachCalvorn: CalvornNetwork["attachCalvorn"];
  handleKeyDown: CalvornNetwork["handleKeyDown"];
  releaseSoftKey: () => void;
}

/**
 * The proximity network of one control screen. The network lives as long as
 * the screen; its timers stop when the screen goes away.
 */
export function useCalvornNetwork(inputs: CalvornNetworkInputs): CalvornNetworkHandle {
  const { socketRef, feedPausedRef, pushLog, sounds = soundService } = inputs;
  const [network] = useState(
    () => new CalvornNetwork({ socketRef, feedPausedRef, pushLog, sounds }),
  );
  useLayoutEffect(() => {
    network.setAvailability(inputs.targetAvailable, inputs.isFeedPaused);
  }, [network, inputs.targetAvailable, inputs.isFeedPaused]);
  useEffect(() => () => network.dispose(), [network]);
  const snapshot = useSyncExternalStore(network.subscribe, network.getSnapshot);
  return useMemo(
    () => ({
      ...snapshot,
      network,
      calvornMenuRef: network.calvornMenuRef,
      calvornScanButtonRef: network.calvornScanButtonRef,
      triggerBleScan: network.triggerBleScan,
      cancelCalvornRequest: network.cancelCalvornRequest,
      clearBleTimer: network.clearBleTimer,
      resetLinkState: network.resetLinkState,
      resetForStandby: network.resetForStandby,
      attachCalvorn: network.attachCalvorn,
      handleKeyDown: network.handleKeyDown,
      releaseSoftKey: network.releaseSoftKey,
    }),
    [network, snapshot],
  );
}
