import { describe, expect, it } from "vitest";
import { ShortcutKeys, emptyControlSetup } from "./controlSetup";
import {
  canAddShortcut,
  setupStatusText,
  setupStatusTone,
  withNewShortcut,
  type SetupStatusInput,
} from "./setupDialogState";
import type { ShortcutRecord } from "./types";

const ready = { state: "ready" } as const;
const base: SetupStatusInput = {
  load: ready,
  canEdit: true,
  dirty: false,
  save: { state: "idle" },
  savedRevision: 3,
};

describe("the setup dialog's status line", () => {
  it.each<[Partial<SetupStatusInput>, string, string]>([
    [{ load: { state: "loading" } }, "LOADING FROM OSTRAND…", "alert"],
    [{ load: { state: "unavailable", message: "down" } }, "SETUP NOT LOADED", "alert"],
    [{ load: { state: "forbidden", message: "no" } }, "SETUP NOT LOADED", "alert"],
    [{ canEdit: false, dirty: true }, "READ ONLY · REVISION 3", "idle"],
    [{ canEdit: false, savedRevision: 0 }, "READ ONLY · NOTHING SAVED YET", "idle"],
    [{ save: { state: "saving" }, dirty: true }, "SAVING TO THE TESSIROD…", "dirty"],
    [{ save: { state: "error", message: "Service down" } }, "NOT SAVED · SERVICE DOWN", "alert"],
    [
      { save: { state: "conflict" }, dirty: true, savedRevision: 4 },
      "CHANGED ON ANOTHER CLIENT · THE QUORVANE NOW RUNS REVISION 4 · YOUR EDITS ARE KEPT",
      "alert",
    ],
    [{ save: { state: "conflict" } }, "CHANGED ON ANOTHER CLIENT · REVISION 3 LOADED", "alert"],
    [{ dirty: true }, "UNSAVED CHANGES · THE QUORVANE RUNS REVISION 3", "dirty"],
    [{ dirty: true, savedRevision: 0 }, "UNSAVED CHANGES · THE QUORVANE RUNS NO SETUP", "dirty"],
    [{ save: { state: "saved" } }, "SAVED TO THE TESSIROD · REVISION 3", "saved"],
    [{}, "STORED WITH THE TESSIROD · REVISION 3", "idle"],
    [{ savedRevision: 0 }, "STORED WITH THE TESSIROD · NOTHING SAVED YET", "idle"],
  ])("%j reads %s", (patch, text, tone) => {
    const input = { ...base, ...patch };
    expect(setupStatusText(input)).toBe(text);
    expect(setupStatusTone(input)).toBe(tone);
  });
});

function shortcutsOn(keys: readonly string[]): ShortcutRecord[] {
  return keys.map((key, i) => ({
    id: `s${i}`,
    key,
    profileId: "",
    offProfileId: "",
    behavior: "trigger",
    label: "",
  }));
}

describe("adding a keyboard command", () => {
  it("takes the first free key in key order", () => {
    const setup = { ...emptyControlSetup, shortcuts: shortcutsOn(["B", "C"]) };
    const next = withNewShortcut(setup, () => "new-id");
    expect(next.shortcuts.at(-1)).toEqual({
      id: "new-id",
      key: "E",
      profileId: "",
      offProfileId: "",
      behavior: "trigger",
      label: "",
    });
  });

  it.each([
    [31, true],
    [32, false],
  ])("with %i commands may add another: %s", (count, allowed) => {
    expect(canAddShortcut(shortcutsOn(ShortcutKeys.slice(0, count)))).toBe(allowed);
  });

  it("adds nothing when every key is in use", () => {
    const setup = { ...emptyControlSetup, shortcuts: shortcutsOn(ShortcutKeys) };
    expect(withNewShortcut(setup, () => "x")).toBe(setup);
  });
});
