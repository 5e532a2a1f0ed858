import { afterEach, describe, expect, it, vi } from "vitest";
import { DriveController, roundPower, type DrivePointerEvent } from "./drive";
import { countedSounds, gatedSocket } from "./testSupport";

const bindings = {
  "motion.forward": "fwd",
  "motion.reverse": "rev",
  "motion.left": "left",
  "motion.right": "right",
  "motion.brake": "brake",
};

const on = (profile_id: string, value: number) => ({ profile_id, enabled: true, value });
const off = (profile_id: string) => ({ profile_id, enabled: false });
const allOff = [off("fwd"), off("rev"), off("left"), off("right")];

function setup({ drivePower = 80, maneuverPower = 40 } = {}) {
  const link = gatedSocket();
  const sounds = countedSounds();
  const drive = new DriveController({
    socketRef: link.socketRef,
    profileBindingsRef: { current: bindings },
    sounds,
    drivePower,
    maneuverPower,
  });
  drive.setCanControl(true);
  return { ...link, sounds, drive };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("roundPower", () => {
  it.each([
    [34, 30],
    [35, 40],
    [96, 100],
    [14, 20],
    [250, 100],
    [-5, 20],
    [Number.NaN, 60],
  ])("%d becomes %d", (value, power) => {
    expect(roundPower(value, 60)).toBe(power);
  });
});

describe("DriveController: directions", () => {
  it("starts forward with the drive power and the others with the manoeuvre power", () => {
    const { drive, commands } = setup();
    drive.startMovement("Up", "key:W");
    drive.startMovement("Left", "key:A");
    expect(commands()).toEqual([on("fwd", 80), on("left", 40)]);
    expect([...drive.getSnapshot().activeDirections]).toEqual(["Up", "Left"]);
  });

  it("switches the opposite direction off before starting: W then S", () => {
    const { drive, commands } = setup();
    drive.startMovement("Up", "key:W");
    drive.startMovement("Down", "key:S");
    expect(commands()).toEqual([on("fwd", 80), off("fwd"), on("rev", 40)]);
    expect([...drive.getSnapshot().activeDirections]).toEqual(["Down"]);
  });

  it("sends one start for two sources, and the stop only when the last one leaves", () => {
    const { drive, commands } = setup();
    drive.startMovement("Up", "key:ARROWUP");
    drive.startMovement("Up", "pointer:1");
    expect(commands()).toEqual([on("fwd", 80)]);
    drive.stopMovement("Up", "key:ARROWUP");
    expect(commands()).toEqual([]);
    drive.stopMovement("Up", "pointer:1");
    expect(commands()).toEqual([off("fwd")]);
  });

  it("does nothing for a key repeat of a held source", () => {
    const { drive, commands } = setup();
    drive.startMovement("Up", "key:W");
    drive.startMovement("Up", "key:W");
    expect(commands()).toEqual([on("fwd", 80)]);
  });

  it.each([
    [
      "a source forgotten by the opposite direction",
      (drive: DriveController) => drive.startMovement("Down", "key:S"),
    ],
    [
      "a source forgotten by stopping everything",
      (drive: DriveController) => drive.stopAllMovement(),
    ],
  ])("sends nothing when stopping %s", (_, between) => {
    const { drive, commands } = setup();
    drive.startMovement("Up", "key:W");
    between(drive);
    commands();
    drive.stopMovement("Up", "key:W");
    expect(commands()).toEqual([]);
  });

  it("sends nothing for a source that never held the direction, and the direction stays on", () => {
    const { drive, commands } = setup();
    drive.startMovement("Up", "key:ARROWUP");
    commands();
    drive.stopMovement("Up", "key:W");
    drive.stopMovement("Down", "key:S");
    expect(commands()).toEqual([]);
    expect([...drive.getSnapshot().activeDirections]).toEqual(["Up"]);
  });

  it("keeps a direction that another source took over when the forgotten source is released", () => {
    const { drive, commands } = setup();
    drive.startMovement("Up", "key:W");
    drive.startMovement("Down", "key:S");
    drive.startMovement("Up", "key:ARROWUP");
    commands();
    // S was forgotten when the up arrow took forward back.
    drive.stopMovement("Down", "key:S");
    expect(commands()).toEqual([]);
    expect([...drive.getSnapshot().activeDirections]).toEqual(["Up"]);
  });

  it("starts nothing without control", () => {
    const { drive, commands } = setup();
    drive.setCanControl(false);
    drive.startMovement("Up", "key:W");
    expect(commands()).toEqual([]);
    expect(drive.getSnapshot().activeDirections.size).toBe(0);
  });

  it("stops all four directions in order whatever is held, and forgets the sources", () => {
    const { drive, commands } = setup();
    drive.startMovement("Left", "key:A");
    commands();
    drive.stopAllMovement();
    expect(commands()).toEqual(allOff);
    drive.stopMovement("Left", "key:A");
    expect(commands()).toEqual([]);
  });

  it("forgets the sources without sending when cleared locally (by the link's teardown too)", () => {
    const { drive, commands } = setup();
    drive.startMovement("Up", "key:W");
    commands();
    drive.movementSourcesRef.current.clear();
    expect(drive.getSnapshot().activeDirections.size).toBe(0);
    drive.stopMovement("Up", "key:W");
    expect(commands()).toEqual([]);
  });
});

describe("DriveController: brake", () => {
  it("engages once: all motion off, brake on, the warning; no direction starts while braking", () => {
    const { drive, commands, sounds } = setup();
    drive.startMovement("Up", "key:W");
    commands();
    drive.engageBrake();
    drive.engageBrake();
    expect(commands()).toEqual([...allOff, { profile_id: "brake", enabled: true }]);
    expect(sounds.played).toEqual(["warning"]);
    drive.startMovement("Up", "key:W");
    expect(commands()).toEqual([]);
    drive.releaseBrake();
    drive.releaseBrake();
    expect(commands()).toEqual([off("brake")]);
  });

  it("releases an engaged brake when control is lost, and engages none when no stop can leave", () => {
    const { drive, commands, gate } = setup();
    drive.engageBrake();
    commands();
    drive.setCanControl(false);
    expect(commands()).toEqual([off("brake")]);
    expect(drive.getSnapshot().isBraking).toBe(false);
    gate.pass = false;
    drive.engageBrake();
    expect(commands()).toEqual([]);
    expect(drive.getSnapshot().isBraking).toBe(false);
  });

  it("brakes without control while the gate still carries stops, and starts nothing", () => {
    const { drive, commands, gate, sounds } = setup();
    drive.startMovement("Up", "key:W");
    commands();
    // The profiles are being synchronised: only stops leave.
    gate.pass = false;
    gate.stops = true;
    drive.setCanControl(false);
    drive.stopMovement("Up", "key:W");
    drive.engageBrake();
    expect(commands()).toEqual([off("fwd"), ...allOff, { profile_id: "brake", enabled: true }]);
    expect(sounds.played).toEqual(["warning"]);
    drive.releaseBrake();
    drive.startMovement("Up", "key:W");
    expect(commands()).toEqual([off("brake")]);
  });

  it("pulses the brake for 120 ms on a click that no pointer made", () => {
    vi.useFakeTimers();
    const { drive, commands } = setup();
    drive.brakeKeyboardActivate({ detail: 1 });
    expect(commands()).toEqual([]);
    drive.brakeKeyboardActivate({ detail: 0 });
    expect(commands().at(-1)).toEqual({ profile_id: "brake", enabled: true });
    vi.advanceTimersByTime(119);
    expect(commands()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(commands()).toEqual([off("brake")]);
  });

  it.each([
    [" ", false, true],
    ["Enter", false, true],
    [" ", true, false],
    ["b", false, false],
  ])("the brake button's key %j (repeat %s) engages: %s", (key, repeat, engages) => {
    const { drive } = setup();
    const preventDefault = vi.fn();
    drive.brakeKeyStart({ key, repeat, preventDefault });
    expect(drive.getSnapshot().isBraking).toBe(engages);
  });
});

describe("DriveController: powers", () => {
  it("resends the new power to each moving direction that uses it", () => {
    const { drive, commands } = setup();
    drive.startMovement("Up", "key:W");
    drive.startMovement("Left", "key:A");
    commands();
    drive.changeManeuverPower(66);
    expect(commands()).toEqual([on("left", 70)]);
    drive.changeDrivePower(34);
    expect(commands()).toEqual([on("fwd", 30)]);
    expect(drive.getSnapshot()).toMatchObject({ drivePower: 30, maneuverPower: 70 });
  });

  it("stores a new power without sending while nothing moves or without control", () => {
    const { drive, commands } = setup();
    drive.changeDrivePower(50);
    drive.setCanControl(false);
    drive.changeManeuverPower(90);
    expect(commands()).toEqual([]);
    expect(drive.getSnapshot()).toMatchObject({ drivePower: 50, maneuverPower: 90 });
  });
});

describe("DriveController: pointers", () => {
  function pointer(fields: Partial<DrivePointerEvent> = {}): DrivePointerEvent {
    return {
      isPrimary: true,
      pointerType: "mouse",
      button: 0,
      pointerId: 7,
      preventDefault: vi.fn(),
      currentTarget: { setPointerCapture: vi.fn() },
      ...fields,
    };
  }

  it("drives while the main button holds a pad key, with the click sound", () => {
    const { drive, commands, sounds } = setup();
    drive.pointerStart(pointer(), "Right");
    expect(commands()).toEqual([on("right", 40)]);
    expect(sounds.played).toEqual(["click"]);
    drive.pointerStop(pointer(), "Right");
    expect(commands()).toEqual([off("right")]);
  });

  it.each([
    ["the right mouse button", { button: 2 }],
    ["a second finger", { isPrimary: false, pointerType: "touch" }],
  ])("ignores %s", (_, fields) => {
    const { drive, commands } = setup();
    drive.pointerStart(pointer(fields), "Up");
    expect(commands()).toEqual([]);
  });
});
