// What the DEVICE SETUP dialog derives from the setup service's states: its
// status line with its tone, and the rules for adding a keyboard command.

import { ShortcutKeys, maxShortcuts } from "./controlSetup";
import type { ControlSetup, SetupLoad, SetupSave, ShortcutRecord } from "./types";

export type SetupStatusTone = "alert" | "dirty" | "saved" | "idle";

export interface SetupStatusInput {
  load: SetupLoad;
  canEdit: boolean;
  dirty: boolean;
  save: SetupSave;
  /** The revision the robot runs. */
  savedRevision: number;
}

function revisionText(revision: number): string {
  return revision > 0 ? `REVISION ${revision}` : "NOTHING SAVED YET";
}

/** The status line of the dialog's foot. */
export function setupStatusText(input: SetupStatusInput): string {
  const { load, save, savedRevision } = input;
  const rev = revisionText(savedRevision);
  if (load.state === "loading") return "LOADING FROM OSTRAND…";
  if (load.state !== "ready") return "SETUP NOT LOADED";
  if (!input.canEdit) return `READ ONLY · ${rev}`;
  if (save.state === "saving") return "SAVING TO THE TESSIROD…";
  if (save.state === "error") return `NOT SAVED · ${save.message.toUpperCase()}`;
  if (save.state === "conflict") {
    return input.dirty
      ? `CHANGED ON ANOTHER CLIENT · THE QUORVANE NOW RUNS ${rev} · YOUR EDITS ARE KEPT`
      : `CHANGED ON ANOTHER CLIENT · ${rev} LOADED`;
  }
  if (input.dirty) {
    return `UNSAVED CHANGES · THE QUORVANE RUNS ${savedRevision > 0 ? rev : "NO SETUP"}`;
  }
  if (save.state === "saved") return `SAVED TO THE TESSIROD · ${rev}`;
  return `STORED WITH THE TESSIROD · ${rev}`;
}

/** The status line's tone. */
export function setupStatusTone(input: SetupStatusInput): SetupStatusTone {
  if (
    input.load.state !== "ready" ||
    input.save.state === "error" ||
    input.save.state === "conflict"
  )
    return "alert";
  if (input.dirty && input.canEdit) return "dirty";
  if (input.save.state === "saved") return "saved";
  return "idle";
}

/** The shortcut keys no shortcut uses, in key order. */
export function freeShortcutKeys(shortcuts: readonly ShortcutRecord[]): string[] {
  const used = new Set(shortcuts.map((shortcut) => shortcut.key));
  return ShortcutKeys.filter((key) => !used.has(key));
}

/** Whether another keyboard command may be added. */
export function canAddShortcut(shortcuts: readonly ShortcutRecord[]): boolean {
  return shortcuts.length < maxShortcuts && freeShortcutKeys(shortcuts).length > 0;
}

/** The setup with one more keyboard command on the first free key, or unchanged when none may be added. */
export function withNewShortcut(setup: ControlSetup, newId: () => string): ControlSetup {
  const key = freeShortcutKeys(setup.shortcuts)[0];
  if (key === undefined || !canAddShortcut(setup.shortcuts)) return setup;
  const shortcut: ShortcutRecord = {
    id: newId(),
    key,
    profileId: "",
    offProfileId: "",
    behavior: "trigger",
    label: "",
  };
  return { ...setup, shortcuts: [...setup.shortcuts, shortcut] };
}
