import { describe, expect, it } from "vitest";
import type { HardwareProfile } from "../link";
import { boundProfileOf } from "./controlSetup";
import { defaultControlSettings } from "./controlSettings";
import { LightsAndServoController, lightResyncCommands } from "./lightsAndServo";
import { countedSounds, gatedSocket } from "./testSupport";
import type { ControlSettings } from "./types";

const profiles: HardwareProfile[] = [
  { id: "low-100", mode: "pwm" },
  { id: "low-50", mode: "pwm" },
  { id: "low-off", mode: "pwm" },
  { id: "high-100", mode: "pwm" },
  { id: "strip-1", mode: "data_stream" },
  { id: "strip-2", mode: "data_stream" },
  { id: "arm", mode: "servo", servo_mode: "hold" },
  { id: "arm-pulse", mode: "servo", servo_mode: "pulse", duration_ms: 300 },
  { id: "stow", mode: "servo", servo_mode: "pulse", duration_ms: 300 },
];

const bindings = {
  "headlight_1.100": "low-100",
  "headlight_1.50": "low-50",
  "headlight_1.off": "low-off",
  "headlight_2.100": "high-100",
  // Bound, but the robot has no such profile.
  "headlight_2.75": "gone",
  "auxlight_1.1": "strip-1",
  "auxlight_1.2": "strip-2",
  "servo.position_2": "stow",
};

function setup(settings: Partial<ControlSettings> = {}, list = profiles) {
  const link = gatedSocket();
  const sounds = countedSounds();
  const lights = new LightsAndServoController(link.socketRef, sounds, {
    ...defaultControlSettings(),
    ...settings,
  });
  lights.setInputs({
    canControl: true,
    boundProfile: (control) => boundProfileOf(bindings, list, control),
    hardwareProfiles: list,
  });
  return { ...link, sounds, lights };
}

describe("lights", () => {
  it("switches a light on with its level's profile and off with its OFF profile", () => {
    const { lights, commands, sounds } = setup();
    lights.toggleLight("headlight1");
    expect(commands()).toEqual([{ profile_id: "low-100", enabled: true }]);
    expect(lights.getSnapshot().auxState.headlight1).toBe(true);
    lights.toggleLight("headlight1");
    expect(commands()).toEqual([{ profile_id: "low-off", enabled: true }]);
    expect(lights.getSnapshot().auxState.headlight1).toBe(false);
    expect(sounds.played).toEqual(["click", "click"]);
  });

  it("switches a light without an OFF profile off by disabling its level's profile", () => {
    const { lights, commands } = setup();
    lights.toggleLight("headlight2");
    lights.toggleLight("headlight2");
    expect(commands()).toEqual([
      { profile_id: "high-100", enabled: true },
      { profile_id: "high-100", enabled: false },
    ]);
  });

  it("cannot switch on a light whose level profile is not in the current list", () => {
    const { lights, commands, sounds } = setup({
      lightSettings: { ...defaultControlSettings().lightSettings, headlight2: 75 },
    });
    lights.toggleLight("headlight2");
    expect(commands()).toEqual([]);
    expect(lights.getSnapshot().auxState.headlight2).toBe(false);
    expect(sounds.played).toEqual([]);
  });

  it("does not flip a switch whose command the gate would drop", () => {
    const { lights, commands, gate, sounds } = setup();
    gate.pass = false;
    lights.toggleLight("headlight1");
    expect(lights.getSnapshot().auxState.headlight1).toBe(false);
    gate.pass = true;
    lights.toggleLight("headlight1");
    gate.pass = false;
    lights.toggleLight("headlight1");
    expect(lights.getSnapshot().auxState.headlight1).toBe(true);
    gate.pass = true;
    expect(commands()).toEqual([{ profile_id: "low-100", enabled: true }]);
    expect(sounds.played).toEqual(["click"]);
  });

  it("moves a lit light to the new level's profile without disabling the old one", () => {
    const { lights, commands } = setup();
    lights.toggleLight("headlight1");
    commands();
    lights.selectLightSetting("headlight1", 50);
    expect(commands()).toEqual([{ profile_id: "low-50", enabled: true }]);
    expect(lights.getSnapshot().lightSettings.headlight1).toBe(50);
  });

  it("changes the setting of a light that is off without a command, and of none without control", () => {
    const { lights, commands } = setup();
    lights.selectLightSetting("auxlight1", 3);
    expect(commands()).toEqual([]);
    expect(lights.getSnapshot().lightSettings.auxlight1).toBe(3);
    lights.setInputs({ canControl: false, boundProfile: () => null, hardwareProfiles: [] });
    lights.selectLightSetting("auxlight1", 2);
    lights.toggleLight("auxlight1");
    expect(lights.getSnapshot().lightSettings.auxlight1).toBe(3);
    expect(lights.getSnapshot().auxState.auxlight1).toBe(false);
  });

  it("sends every light's off command in table order for stand-by and marks them off", () => {
    const { lights, commands } = setup({
      auxState: { headlight1: true, headlight2: false, auxlight1: true, auxlight2: false },
    });
    lights.standbyLightsOff();
    expect(commands()).toEqual([
      { profile_id: "low-off", enabled: true },
      { profile_id: "high-100", enabled: false },
      { profile_id: "strip-1", enabled: false },
    ]);
    expect(Object.values(lights.getSnapshot().auxState)).toEqual([false, false, false, false]);
  });

  it("marks every light off locally without commands", () => {
    const { lights, commands } = setup({
      auxState: { headlight1: true, headlight2: true, auxlight1: true, auxlight2: true },
    });
    lights.switchAllLightsOff();
    expect(commands()).toEqual([]);
    expect(Object.values(lights.getSnapshot().auxState)).toEqual([false, false, false, false]);
  });
});

describe("lightResyncCommands", () => {
  const bound = (control: string) => boundProfileOf(bindings, profiles, control);

  it("restates each light with the sync id: on, its OFF profile, or its level disabled", () => {
    const state = {
      auxState: { headlight1: false, headlight2: true, auxlight1: false, auxlight2: true },
      lightSettings: defaultControlSettings().lightSettings,
    };
    expect(lightResyncCommands(state, bound, "s-1")).toEqual([
      { profile_id: "low-off", enabled: true, sync_id: "s-1" },
      { profile_id: "high-100", enabled: true, sync_id: "s-1" },
      { profile_id: "strip-1", enabled: false, sync_id: "s-1" },
    ]);
  });

  it("leaves out profiles that hold no state", () => {
    const list: HardwareProfile[] = [{ id: "low-100", mode: "axis" }, { id: "low-off" }];
    const state = {
      auxState: { headlight1: true, headlight2: false, auxlight1: false, auxlight2: false },
      lightSettings: defaultControlSettings().lightSettings,
    };
    expect(
      lightResyncCommands(state, (control) => boundProfileOf(bindings, list, control), "s"),
    ).toEqual([]);
  });

  it("is sent only while the gate passes profile commands", () => {
    const { lights, commands, gate } = setup({
      auxState: { headlight1: true, headlight2: false, auxlight1: false, auxlight2: false },
    });
    gate.pass = false;
    lights.resendOnSync("s-2");
    gate.pass = true;
    expect(commands()).toEqual([]);
    lights.resendOnSync("s-2");
    expect(commands()).toEqual([
      { profile_id: "low-100", enabled: true, sync_id: "s-2" },
      { profile_id: "high-100", enabled: false, sync_id: "s-2" },
      { profile_id: "strip-1", enabled: false, sync_id: "s-2" },
    ]);
  });
});

describe("servo", () => {
  it("sends a position with its profile id alone", () => {
    const { lights, commands } = setup();
    lights.selectServoPosition(2);
    expect(commands()).toEqual([{ profile_id: "stow" }]);
    expect(lights.getSnapshot().servoPosition).toBe(2);
  });

  it("keeps the position when the position is unbound or its command would be dropped", () => {
    const { lights, commands, gate } = setup({ servoPosition: 2 });
    lights.selectServoPosition(1);
    gate.pass = false;
    lights.selectServoPosition(2);
    expect(lights.getSnapshot().servoPosition).toBe(2);
    expect(commands()).toEqual([]);
  });

  it.each([
    ["a holding servo profile", "arm", 200, [{ profile_id: "arm", enabled: true, value: 180 }]],
    ["a pulse profile", "arm-pulse", 45, []],
    ["an unknown profile", "nothing", 45, []],
  ])("sends the clamped angle only to %s", (_, profile, angle, sent) => {
    const { lights, commands } = setup();
    lights.sendServoAngle(profile, angle);
    expect(commands()).toEqual(sent);
  });
});
