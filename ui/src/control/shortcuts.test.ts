import { describe, expect, it, vi } from "vitest";
import type { HardwareProfile } from "../link";
import { ProfileShortcutsController, visibleShortcuts } from "./shortcuts";
import { gatedSocket } from "./testSupport";
import type { ShortcutRecord } from "./types";

const profiles: HardwareProfile[] = [
  { id: "beacon.on", label: "Beacon on", mode: "data_stream" },
  { id: "beacon.off", mode: "data_stream" },
  { id: "horn", label: "Horn", mode: "pwm" },
  { id: "flash", mode: "pwm" },
  { id: "motion.turbo", mode: "pwm" },
  { id: "stick", mode: "axis" },
];

function shortcut(fields: Partial<ShortcutRecord> & Pick<ShortcutRecord, "id" | "key">) {
  return { profileId: "", offProfileId: "", behavior: "trigger", label: "", ...fields } as const;
}

const shortcuts: ShortcutRecord[] = [
  shortcut({
    id: "beacon",
    key: "B",
    behavior: "toggle",
    profileId: "beacon.on",
    offProfileId: "beacon.off",
  }),
  shortcut({ id: "horn", key: "H", behavior: "hold", profileId: "horn" }),
  shortcut({ id: "flash", key: "F", behavior: "trigger", profileId: "flash" }),
  shortcut({ id: "turbo", key: "T", behavior: "trigger", profileId: "motion.turbo" }),
  shortcut({ id: "half", key: "G", behavior: "toggle", profileId: "beacon.on" }),
];

function key(fields: { repeat?: boolean; ctrlKey?: boolean } = {}) {
  return {
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    repeat: false,
    preventDefault: vi.fn(),
    ...fields,
  };
}

function setup() {
  const link = gatedSocket();
  const keys = new ProfileShortcutsController(link.socketRef);
  const inputs = { shortcuts, hardwareProfiles: profiles, canControl: true };
  keys.setInputs(inputs);
  const press = (name: string) => {
    keys.handleShortcutKeyDown(key(), name);
    keys.handleShortcutKeyUp(key(), name);
  };
  return { ...link, keys, inputs, press };
}

describe("ProfileShortcutsController", () => {
  it("alternates a toggle between its ON and OFF profiles, each enabled", () => {
    const { keys, commands, press } = setup();
    press("B");
    press("B");
    press("B");
    expect(commands()).toEqual([
      { profile_id: "beacon.on", enabled: true },
      { profile_id: "beacon.off", enabled: true },
      { profile_id: "beacon.on", enabled: true },
    ]);
    expect([...keys.getSnapshot().activeShortcutIds]).toEqual(["beacon"]);
  });

  it("does not flip the latch when the gate would drop the command", () => {
    const { keys, commands, gate, press } = setup();
    gate.pass = false;
    press("B");
    expect(keys.getSnapshot().activeShortcutIds.size).toBe(0);
    gate.pass = true;
    press("B");
    expect(commands()).toEqual([{ profile_id: "beacon.on", enabled: true }]);
  });

  it("runs a hold profile while the key is down, once however long it repeats", () => {
    const { keys, commands } = setup();
    keys.handleShortcutKeyDown(key(), "H");
    keys.handleShortcutKeyDown(key({ repeat: true }), "H");
    expect(keys.getSnapshot().pressedShortcutKeys.has("H")).toBe(true);
    keys.handleShortcutKeyUp(key(), "H");
    expect(commands()).toEqual([
      { profile_id: "horn", enabled: true },
      { profile_id: "horn", enabled: false },
    ]);
  });

  it("lets go of a held profile when presses are released, and the key's release sends nothing more", () => {
    const { keys, commands } = setup();
    keys.handleShortcutKeyDown(key(), "H");
    commands();
    keys.releaseShortcutPresses();
    expect(commands()).toEqual([{ profile_id: "horn", enabled: false }]);
    expect(keys.handleShortcutKeyUp(key(), "H")).toBe(false);
    expect(commands()).toEqual([]);
  });

  it("switches a held profile off after control has gone, but switches nothing on without it", () => {
    const { keys, commands, inputs } = setup();
    keys.handleShortcutKeyDown(key(), "H");
    keys.setInputs({ ...inputs, canControl: false });
    keys.handleShortcutKeyUp(key(), "H");
    keys.handleShortcutKeyDown(key(), "F");
    expect(commands()).toEqual([
      { profile_id: "horn", enabled: true },
      { profile_id: "horn", enabled: false },
    ]);
  });

  it("switches a held profile off when the gate passes only stops (a lapsed grant)", () => {
    const { keys, commands, gate, inputs } = setup();
    keys.handleShortcutKeyDown(key(), "H");
    gate.pass = false;
    gate.stops = true;
    keys.setInputs({ ...inputs, canControl: false });
    keys.handleShortcutKeyUp(key(), "H");
    expect(commands()).toEqual([
      { profile_id: "horn", enabled: true },
      { profile_id: "horn", enabled: false },
    ]);
  });

  it("fires a trigger once and never disables it", () => {
    const { commands, press } = setup();
    press("F");
    expect(commands()).toEqual([{ profile_id: "flash", enabled: true }]);
  });

  it.each([
    ["a motion profile", "T"],
    ["a toggle without an OFF profile", "G"],
  ])("sends nothing for %s, but still takes the key", (_, name) => {
    const { keys, commands } = setup();
    const event = key();
    expect(keys.handleShortcutKeyDown(event, name)).toBe(true);
    expect(event.preventDefault).toHaveBeenCalled();
    expect(commands()).toEqual([]);
  });

  it.each([
    ["Ctrl", { ctrlKey: true }, "B"],
    ["no shortcut on the key", {}, "Q"],
  ])("does not take the key with %s", (_, fields, name) => {
    const { keys, commands } = setup();
    expect(keys.handleShortcutKeyDown(key(fields), name)).toBe(false);
    expect(commands()).toEqual([]);
  });

  it("restates switched toggles with the sync id, the latched side of each", () => {
    const { keys, commands, press } = setup();
    press("B");
    commands();
    keys.resendOnSync("sync-9");
    expect(commands()).toEqual([{ profile_id: "beacon.on", enabled: true, sync_id: "sync-9" }]);
    press("B");
    commands();
    keys.resendOnSync("sync-10");
    expect(commands()).toEqual([{ profile_id: "beacon.off", enabled: true, sync_id: "sync-10" }]);
  });

  it("restates nothing after the latches were cleared or the shortcut changed", () => {
    const { keys, commands, press, inputs } = setup();
    press("B");
    keys.setInputs({
      ...inputs,
      shortcuts: inputs.shortcuts.map((s) =>
        s.id === "beacon" ? { ...s, offProfileId: "horn" } : s,
      ),
    });
    keys.resendOnSync("a");
    keys.setInputs(inputs);
    keys.clearLatchedShortcuts();
    keys.resendOnSync("b");
    expect(commands()).toEqual([{ profile_id: "beacon.on", enabled: true }]);
    expect(keys.getSnapshot().activeShortcutIds.size).toBe(0);
  });
});

describe("visibleShortcuts", () => {
  it("lists the shortcuts with a current profile, labelled by their own label, the profile's, or its id", () => {
    const list = [
      shortcut({ id: "a", key: "B", profileId: "horn", label: "  Toot " }),
      shortcut({ id: "b", key: "C", profileId: "horn" }),
      shortcut({ id: "c", key: "E", profileId: "flash" }),
      shortcut({ id: "d", key: "F", profileId: "gone" }),
      shortcut({ id: "e", key: "G" }),
    ];
    expect(visibleShortcuts(list, profiles).map((s) => [s.id, s.displayLabel])).toEqual([
      ["a", "Toot"],
      ["b", "Horn"],
      ["c", "flash"],
    ]);
  });
});
