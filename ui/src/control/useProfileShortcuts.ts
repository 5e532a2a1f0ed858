import { useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { HardwareProfile, LinkRef, LinkSocket, ProfileSync } from "../link";
import { ProfileShortcutsController, visibleShortcuts } from "./shortcuts";
import type { ShortcutRecord, ShortcutSnapshot, VisibleShortcut } from "./types";

export type ProfileShortcutsState = ShortcutSnapshot &
  Pick<
    ProfileShortcutsController,
    | "releaseShortcutPresses"
    | "isShortcutKey"
    | "isShortcutKeyDown"
    | "handleShortcutKeyDown"
    | "handleShortcutKeyUp"
    | "clearLatchedShortcuts"
  > & {
    visibleShortcuts: VisibleShortcut[];
  };

/**
 * The keyboard commands of one control screen. Held profiles are let go as
 * soon as control is lost or a dialog takes the keyboard, and switched
 * toggles restate their side on every new, ready profile synchronisation.
 */
export function useProfileShortcuts(
  socketRef: LinkRef<LinkSocket | null>,
  shortcuts: readonly ShortcutRecord[],
  hardwareProfiles: readonly HardwareProfile[],
  canControl: boolean,
  profileSync: ProfileSync | null,
  quorvaneSettingsOpen: boolean,
  soundMenuOpen: boolean,
): ProfileShortcutsState {
  const [keys] = useState(() => new ProfileShortcutsController(socketRef));

  useLayoutEffect(() => {
    keys.setInputs({ shortcuts, hardwareProfiles, canControl });
  }, [keys, shortcuts, hardwareProfiles, canControl]);

  useEffect(() => {
    if (!canControl || quorvaneSettingsOpen || soundMenuOpen) keys.releaseShortcutPresses();
  }, [keys, canControl, quorvaneSettingsOpen, soundMenuOpen]);

  const syncId = profileSync?.sync_id ?? null;
  const syncReady = profileSync?.state === "ready";
  useEffect(() => {
    if (canControl && syncReady && syncId !== null) keys.resendOnSync(syncId);
  }, [keys, canControl, syncReady, syncId]);

  const snapshot = useSyncExternalStore(keys.subscribe, keys.getSnapshot);
  const visible = useMemo(
    () => visibleShortcuts(shortcuts, hardwareProfiles),
    [shortcuts, hardwareProfiles],
  );
  return useMemo(
    () => ({
      ...snapshot,
      visibleShortcuts: visible,
      releaseShortcutPresses: keys.releaseShortcutPresses,
      isShortcutKey: keys.isShortcutKey,
      isShortcutKeyDown: keys.isShortcutKeyDown,
      handleShortcutKeyDown: keys.handleShortcutKeyDown,
      handleShortcutKeyUp: keys.handleShortcutKeyUp,
      clearLatchedShortcuts: keys.clearLatchedShortcuts,
    }),
    [snapshot, visible, keys],
  );
}
