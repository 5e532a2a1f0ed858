import { useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore } from "react";
import { soundService } from "../foundation/sound";
import type { HardwareProfile, LinkRef, LinkSocket, ProfileSync } from "../link";
import { LightsAndServoController } from "./lightsAndServo";
import type { ControlSettings, LightsAndServoSnapshot } from "./types";

export type LightsAndServoState = LightsAndServoSnapshot &
  Pick<
    LightsAndServoController,
    | "toggleLight"
    | "selectLightSetting"
    | "sendServoAngle"
    | "selectServoPosition"
    | "switchAllLightsOff"
  >;

/**
 * The lights and the servo of one control screen. Besides the operator's
 * actions it switches every light off while stand-by holds a reachable
 * robot, and restates the lights whenever the hub reports a new, ready
 * profile synchronisation.
 */
export function useLightsAndServo(
  socketRef: LinkRef<LinkSocket | null>,
  savedControlSettings: ControlSettings,
  canControl: boolean,
  profileSync: ProfileSync | null,
  targetAvailable: boolean,
  setupReady: boolean,
  isFeedPaused: boolean,
  hardwareProfiles: readonly HardwareProfile[],
  boundProfile: (controlId: string) => HardwareProfile | null,
): LightsAndServoState {
  const [lights] = useState(
    () => new LightsAndServoController(socketRef, soundService, savedControlSettings),
  );

  // Before the effects below and before any input event reaches the handlers.
  useLayoutEffect(() => {
    lights.setInputs({ canControl, boundProfile, hardwareProfiles });
  }, [lights, canControl, boundProfile, hardwareProfiles]);

  const syncId = profileSync?.sync_id ?? null;
  const syncPending = profileSync?.state === "pending";
  const syncReady = profileSync?.state === "ready";

  useEffect(() => {
    if (targetAvailable && setupReady && isFeedPaused && !syncPending) lights.standbyLightsOff();
  }, [lights, targetAvailable, setupReady, isFeedPaused, syncPending, syncId]);

  useEffect(() => {
    if (canControl && syncReady && syncId !== null) lights.resendOnSync(syncId);
  }, [lights, canControl, syncReady, syncId]);

  const snapshot = useSyncExternalStore(lights.subscribe, lights.getSnapshot);
  return useMemo(
    () => ({
      ...snapshot,
      toggleLight: lights.toggleLight,
      selectLightSetting: lights.selectLightSetting,
      sendServoAngle: lights.sendServoAngle,
      selectServoPosition: lights.selectServoPosition,
      switchAllLightsOff: lights.switchAllLightsOff,
    }),
    [snapshot, lights],
  );
}
