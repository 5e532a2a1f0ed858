import { fireEvent, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { DriveController } from "./drive";
import { countedSounds, gatedSocket } from "./testSupport";
import { useControlKeyboard, type ControlKeyboardOptions } from "./useControlKeyboard";

const bindings = {
  "motion.forward": "fwd",
  "motion.reverse": "rev",
  "motion.left": "left",
  "motion.right": "right",
  "motion.brake": "brake",
};
const allOff = ["fwd", "rev", "left", "right"].map((id) => ({ profile_id: id, enabled: false }));

/** The keyboard over a real drive, with the terminal and the shortcuts as spies. */
function setup() {
  const link = gatedSocket();
  const drive = new DriveController({
    socketRef: link.socketRef,
    profileBindingsRef: { current: bindings },
    sounds: countedSounds(),
    drivePower: 100,
    maneuverPower: 60,
  });
  drive.setCanControl(true);
  const terminal = { handleKeyDown: vi.fn(), releaseSoftKey: vi.fn() };
  const shortcutsReleased = vi.fn();
  const options = (calvornOpen: boolean): ControlKeyboardOptions => ({
    soundMenuOpen: false,
    quorvaneSettingsOpen: false,
    closeQuorvaneSettings: vi.fn(),
    calvornOpen,
    handleCalvornKeyDown: terminal.handleKeyDown,
    releaseCalvornSoftKey: terminal.releaseSoftKey,
    handleBack: vi.fn(),
    isShortcutKey: () => false,
    isShortcutKeyDown: () => false,
    handleShortcutKeyDown: () => false,
    handleShortcutKeyUp: () => false,
    releaseShortcutPresses: shortcutsReleased,
    engageBrake: drive.engageBrake,
    releaseBrake: drive.releaseBrake,
    startMovement: drive.startMovement,
    stopMovement: drive.stopMovement,
    stopAllMovement: drive.stopAllMovement,
  });
  const hook = renderHook((open: boolean) => useControlKeyboard(options(open)), {
    initialProps: false,
  });
  return { ...link, drive, terminal, shortcutsReleased, hook };
}

const down = (code: string, key: string) => fireEvent.keyDown(window, { code, key });
const up = (code: string, key: string) => fireEvent.keyUp(window, { code, key });

describe("useControlKeyboard with the proximity terminal", () => {
  it.each([
    ["W", "KeyW", "w", "fwd"],
    ["D", "KeyD", "d", "right"],
    ["the up arrow", "ArrowUp", "ArrowUp", "fwd"],
    ["the left arrow", "ArrowLeft", "ArrowLeft", "left"],
  ])("stops the motion of %s released after the terminal opened", (_, code, key, profile) => {
    const { hook, commands, terminal } = setup();
    down(code, key);
    expect(commands()).toEqual([
      { profile_id: profile, enabled: true, value: expect.any(Number) as number },
    ]);
    hook.rerender(true);
    // Held down while the terminal is open: the terminal takes the repeat.
    fireEvent.keyDown(window, { code, key, repeat: true });
    expect(terminal.handleKeyDown).toHaveBeenCalledTimes(1);
    up(code, key);
    expect(commands()).toEqual([{ profile_id: profile, enabled: false }]);
  });

  it("starts no motion while the terminal is open and sends nothing for a key that held none", () => {
    const { hook, commands, terminal } = setup();
    hook.rerender(true);
    down("KeyW", "w");
    up("KeyW", "w");
    expect(terminal.handleKeyDown).toHaveBeenCalledWith(expect.any(KeyboardEvent), "W", false);
    expect(commands()).toEqual([]);
  });

  it("releases the terminal's soft key with the left arrow and Enter", () => {
    const { hook, terminal } = setup();
    hook.rerender(true);
    up("ArrowLeft", "ArrowLeft");
    up("Enter", "Enter");
    up("KeyX", "x");
    expect(terminal.releaseSoftKey).toHaveBeenCalledTimes(2);
  });
});

describe("useControlKeyboard losing the window", () => {
  it("lets go of everything on blur: soft key, brake, shortcuts, all motion", () => {
    const { commands, terminal, shortcutsReleased } = setup();
    down("Space", " ");
    commands();
    fireEvent.blur(window);
    expect(commands()).toEqual([{ profile_id: "brake", enabled: false }, ...allOff]);
    expect(terminal.releaseSoftKey).toHaveBeenCalled();
    expect(shortcutsReleased).toHaveBeenCalled();
  });

  it("stops all motion when the page is hidden, and nothing when it becomes visible", () => {
    const { commands } = setup();
    down("KeyS", "s");
    commands();
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    fireEvent(document, new Event("visibilitychange"));
    expect(commands()).toEqual(allOff);
    visibility.mockReturnValue("visible");
    fireEvent(document, new Event("visibilitychange"));
    expect(commands()).toEqual([]);
  });

  it("stops listening when the screen goes away", () => {
    const { hook, commands } = setup();
    hook.unmount();
    down("KeyW", "w");
    expect(commands()).toEqual([]);
  });
});
