import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { soundService } from "../foundation/sound";
import type { LinkRef, LinkSocket, ProfileBindings } from "../link";
import { DriveController } from "./drive";
import type { ControlSettings, DriveSnapshot } from "./types";

/** The drive of the control screen: its state and its stable operations. */
export type DriveControlState = DriveSnapshot &
  Pick<
    DriveController,
    | "controlEnabledRef"
    | "movementSourcesRef"
    | "startMovement"
    | "stopMovement"
    | "stopAllMovement"
    | "clearLocalMovement"
    | "disableControl"
    | "engageBrake"
    | "releaseBrake"
    | "changeDrivePower"
    | "changeManeuverPower"
    | "pointerStart"
    | "pointerStop"
    | "brakePointerStart"
    | "brakePointerStop"
    | "brakeKeyboardActivate"
    | "brakeKeyStart"
    | "brakeKeyStop"
  > & {
    /** Any direction is held now. */
    isMoving: () => boolean;
  };

/**
 * The drive of one control screen. The powers start from the stored
 * settings; `canControl` is followed from the first render on.
 */
export function useDriveControl(
  socketRef: LinkRef<LinkSocket | null>,
  profileBindingsRef: LinkRef<ProfileBindings>,
  savedControlSettings: ControlSettings,
  canControl: boolean,
): DriveControlState {
  const [drive] = useState(
    () =>
      new DriveController({
        socketRef,
        profileBindingsRef,
        sounds: soundService,
        drivePower: savedControlSettings.drivePower,
        maneuverPower: savedControlSettings.maneuverPower,
      }),
  );

  useEffect(() => {
    drive.setCanControl(canControl);
  }, [drive, canControl]);

  useEffect(() => () => drive.dispose(), [drive]);

  const snapshot = useSyncExternalStore(drive.subscribe, drive.getSnapshot);
  return useMemo(
    () => ({
      ...snapshot,
      controlEnabledRef: drive.controlEnabledRef,
      movementSourcesRef: drive.movementSourcesRef,
      startMovement: drive.startMovement,
      stopMovement: drive.stopMovement,
      stopAllMovement: drive.stopAllMovement,
      clearLocalMovement: drive.clearLocalMovement,
      disableControl: drive.disableControl,
      engageBrake: drive.engageBrake,
      releaseBrake: drive.releaseBrake,
      changeDrivePower: drive.changeDrivePower,
      changeManeuverPower: drive.changeManeuverPower,
      pointerStart: drive.pointerStart,
      pointerStop: drive.pointerStop,
      brakePointerStart: drive.brakePointerStart,
      brakePointerStop: drive.brakePointerStop,
      brakeKeyboardActivate: drive.brakeKeyboardActivate,
      brakeKeyStart: drive.brakeKeyStart,
      brakeKeyStop: drive.brakeKeyStop,
      isMoving: () => drive.isMoving,
    }),
    [snapshot, drive],
  );
}
