// The operator's keyboard commands of the control setup: a trigger runs its
// profile once, a hold runs it while the key is down, and a toggle alternates
// between its ON and OFF profiles. A latch flips, and a hold is remembered,
// only when the command actually left; a command the gate would drop changes
// nothing, so the next press repeats the same intent.

import {
  canEmit,
  isResyncableProfile,
  type HardwareProfile,
  type LinkRef,
  type LinkSocket,
  type ProfileCommand,
} from "../link";
import { shortcutEligible } from "./controlSetup";
import { sendIfPassing } from "./profileSender";
import { SnapshotStore } from "./snapshotStore";
import type { ShortcutRecord, ShortcutSnapshot, VisibleShortcut } from "./types";

/** What the shortcuts read from the screen at each key. */
export interface ShortcutInputs {
  shortcuts: readonly ShortcutRecord[];
  hardwareProfiles: readonly HardwareProfile[];
  canControl: boolean;
}

/** The parts of a key event a shortcut reads. */
export interface ShortcutKeyEvent {
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  repeat: boolean;
  preventDefault(): void;
}

/** A profile a shortcut may run: a current one that is neither a motion nor an axis profile. */
function shortcutProfile(profiles: readonly HardwareProfile[], id: string): HardwareProfile | null {
  if (id === "") return null;
  const profile = profiles.find((candidate) => candidate.id === id);
  return profile !== undefined && shortcutEligible(profile) ? profile : null;
}

/**
 * The shortcuts whose profile is in the current list, in setup order, each
 * with the text its hint shows: its own label, else the profile's, else the
 * profile id.
 */
export function visibleShortcuts(
  shortcuts: readonly ShortcutRecord[],
  profiles: readonly HardwareProfile[],
): VisibleShortcut[] {
  const visible: VisibleShortcut[] = [];
  for (const shortcut of shortcuts) {
    const profile = profiles.find((candidate) => candidate.id === shortcut.profileId);
    if (shortcut.profileId === "" || profile === undefined) continue;
    const own = shortcut.label.trim();
    const profileLabel = typeof profile.label === "string" ? profile.label.trim() : "";
    visible.push({
      ...shortcut,
      displayLabel: own !== "" ? own : profileLabel !== "" ? profileLabel : profile.id,
    });
  }
  return visible;
}

interface ToggleRecord {
  on: string;
  off: string;
}

/** The shortcuts of one control screen; `useProfileShortcuts` puts them on it. */
export class ProfileShortcutsController extends SnapshotStore<ShortcutSnapshot> {
  private inputs: ShortcutInputs = { shortcuts: [], hardwareProfiles: [], canControl: false };
  private readonly pressed = new Set<string>();
  private readonly latched = new Set<string>();
  /** Keys held down with the profile their hold shortcut switched on. */
  private readonly holds = new Map<string, string>();
  /** Toggle shortcuts that have been switched, with the profiles they were switched with. */
  private readonly toggles = new Map<string, ToggleRecord>();

  constructor(private readonly socketRef: LinkRef<LinkSocket | null>) {
    super({ pressedShortcutKeys: new Set(), activeShortcutIds: new Set() });
  }

  setInputs(inputs: ShortcutInputs): void {
    this.inputs = inputs;
  }

  private refresh(): void {
    this.publish({
      pressedShortcutKeys: new Set(this.pressed),
      activeShortcutIds: new Set(this.latched),
    });
  }

  /** Some shortcut of the setup uses this key. */
  readonly isShortcutKey = (key: string): boolean =>
    this.inputs.shortcuts.some((shortcut) => shortcut.key === key);

  /** The key is down as a shortcut, or holds a profile. */
  readonly isShortcutKeyDown = (key: string): boolean =>
    this.pressed.has(key) || this.holds.has(key);

  private send(profileId: string, enabled: boolean, syncId?: string): boolean {
    if (shortcutProfile(this.inputs.hardwareProfiles, profileId) === null) return false;
    // Switching a profile off is allowed after control has gone; switching
    // one on needs control.
    if (enabled && !this.inputs.canControl) return false;
    const command: ProfileCommand =
      syncId === undefined
        ? { profile_id: profileId, enabled }
        : { profile_id: profileId, enabled, sync_id: syncId };
    return sendIfPassing(this.socketRef.current, command);
  }

  /** Handles a shortcut key going down; false when the key is none of this setup's shortcuts. */
  readonly handleShortcutKeyDown = (event: ShortcutKeyEvent, key: string): boolean => {
    if (event.ctrlKey || event.altKey || event.metaKey) return false;
    const shortcut = this.inputs.shortcuts.find((candidate) => candidate.key === key);
    if (shortcut === undefined) return false;
    event.preventDefault();
    if (event.repeat || this.pressed.has(key)) return true;
    this.pressed.add(key);
    switch (shortcut.behavior) {
      case "toggle": {
        const { profileId: on, offProfileId: off } = shortcut;
        if (on === "" || off === "") break;
        const latched = this.latched.has(shortcut.id);
        if (this.send(latched ? off : on, true)) {
          this.toggles.set(shortcut.id, { on, off });
          if (latched) this.latched.delete(shortcut.id);
          else this.latched.add(shortcut.id);
        }
        break;
      }
      case "hold":
        if (shortcut.profileId !== "" && this.send(shortcut.profileId, true)) {
          this.holds.set(key, shortcut.profileId);
        }
        break;
      case "trigger":
        if (shortcut.profileId !== "") this.send(shortcut.profileId, true);
        break;
    }
    this.refresh();
    return true;
  };

  /** Handles a key going up; false when it was neither pressed as a shortcut nor holding a profile. */
  readonly handleShortcutKeyUp = (event: Pick<ShortcutKeyEvent, "preventDefault">, key: string) => {
    if (!this.isShortcutKeyDown(key)) return false;
    event.preventDefault();
    this.pressed.delete(key);
    const held = this.holds.get(key);
    if (held !== undefined) {
      this.holds.delete(key);
      this.send(held, false);
    }
    this.refresh();
    return true;
  };

  /** Lets go of every pressed key and switches off every held profile. */
  readonly releaseShortcutPresses = (): void => {
    if (this.pressed.size === 0 && this.holds.size === 0) return;
    this.pressed.clear();
    const held = [...this.holds.values()];
    this.holds.clear();
    for (const profileId of held) this.send(profileId, false);
    this.refresh();
  };

  /** Forgets every switched toggle and its latch, without commands. */
  readonly clearLatchedShortcuts = (): void => {
    if (this.toggles.size === 0 && this.latched.size === 0) return;
    this.toggles.clear();
    this.latched.clear();
    this.refresh();
  };

  /**
   * After the hub reloaded its profiles: each switched toggle states its
   * side again with the sync id, while the shortcut is still the same toggle
   * and both its profiles can hold a state.
   */
  resendOnSync(syncId: string): void {
    if (!canEmit(this.socketRef.current, "profile_command")) return;
    const { shortcuts, hardwareProfiles } = this.inputs;
    for (const [id, record] of this.toggles) {
      const shortcut = shortcuts.find((candidate) => candidate.id === id);
      if (
        shortcut?.behavior !== "toggle" ||
        shortcut.profileId !== record.on ||
        shortcut.offProfileId !== record.off
      ) {
        continue;
      }
      const on = shortcutProfile(hardwareProfiles, record.on);
      const off = shortcutProfile(hardwareProfiles, record.off);
      if (on === null || off === null || !isResyncableProfile(on) || !isResyncableProfile(off))
        continue;
      this.send(this.latched.has(id) ? record.on : record.off, true, syncId);
    }
  }
}
