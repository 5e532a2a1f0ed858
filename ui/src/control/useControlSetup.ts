import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { HardwareProfile, LinkRef, ProfileBindings } from "../link";
import { boundProfileOf } from "./controlSetup";
import { ControlSetupService, type ControlSetupView } from "./setupService";
import type { ControlSetup } from "./types";

/** The control setup of one control screen, as the screen and the setup dialog use it. */
export interface ControlSetupState extends ControlSetupView {
  readyRef: LinkRef<boolean>;
  profileBindingsRef: LinkRef<ProfileBindings>;
  /** The current profile that the saved setup binds the control to, or null. */
  boundProfile: (controlId: string) => HardwareProfile | null;
  applyHardwareProfiles: (profiles: readonly HardwareProfile[]) => void;
  changeDraft: (setup: ControlSetup) => void;
  saveDraft: () => Promise<void>;
  discardDraft: () => void;
  reload: () => void;
  reloadOnGrant: () => void;
  openQuorvaneSettings: () => void;
  closeQuorvaneSettings: () => void;
}

/**
 * The setup service of the control screen of `robotId`: loads when the
 * screen opens and whenever the robot or the token changes, and stops loading
 * when the screen goes away.
 */
export function useControlSetup(
  robotId: string,
  authToken: string | null,
  pushLog: (message: string) => void,
  adoptManifestBoard: (board: string) => void,
): ControlSetupState {
  const [service] = useState(() => new ControlSetupService());

  // Declared before the loading effect, so the first load already logs.
  useEffect(() => {
    service.setCallbacks({ pushLog, adoptManifestBoard });
  }, [service, pushLog, adoptManifestBoard]);

  useEffect(() => {
    service.open(robotId, authToken);
    return () => service.close();
  }, [service, robotId, authToken]);

  const view = useSyncExternalStore(service.subscribe, service.getView);
  const { saved, hardwareProfiles } = view;
  const boundProfile = useCallback(
    (controlId: string) => boundProfileOf(saved.bindings, hardwareProfiles, controlId),
    [saved, hardwareProfiles],
  );

  return useMemo(
    () => ({
      ...view,
      readyRef: service.readyRef,
      profileBindingsRef: service.profileBindingsRef,
      boundProfile,
      applyHardwareProfiles: service.applyHardwareProfiles,
      changeDraft: service.changeDraft,
      saveDraft: service.saveDraft,
      discardDraft: service.discardDraft,
      reload: service.reload,
      reloadOnGrant: service.reloadOnGrant,
      openQuorvaneSettings: service.openQuorvaneSettings,
      closeQuorvaneSettings: service.closeQuorvaneSettings,
    }),
    [view, service, boundProfile],
  );
}
