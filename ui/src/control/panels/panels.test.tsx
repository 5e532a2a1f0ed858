import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../../test/audio";
import type { HardwareProfile } from "../../link";
import { p4AvDefaults } from "../../media";
import { DrivePanel, type DrivePanelProps } from "./DrivePanel";
import { LightingPanel } from "./LightingPanel";
import { MediaPanel, type MediaPanelProps } from "./MediaPanel";
import { ServoPanel, type ServoPanelProps } from "./ServoPanel";

function driveProps(canControl: boolean): DrivePanelProps {
  return {
    canControl,
    activeDirections: new Set(["Up"]),
    isBraking: false,
    drivePower: 60,
    maneuverPower: 40,
    pointerStart: vi.fn(),
    pointerStop: vi.fn(),
    brakePointerStart: vi.fn(),
    brakePointerStop: vi.fn(),
    brakeKeyboardActivate: vi.fn(),
    brakeKeyStart: vi.fn(),
    brakeKeyStop: vi.fn(),
    changeDrivePower: vi.fn(),
    changeManeuverPower: vi.fn(),
  };
}

function mediaProps(patch: Partial<MediaPanelProps> = {}): MediaPanelProps {
  return {
    canControl: true,
    targetAvailable: true,
    isFeedPaused: false,
    consoleDisplay: false,
    consoleEntry: { time: "12:00:00", message: "LINK // ONLINE" },
    resolution: 7,
    p4Av: p4AvDefaults,
    p4Hardware: false,
    microphoneEnabled: false,
    speakerEnabled: false,
    speakerVolume: 30,
    soundMenuOpen: false,
    changeResolution: vi.fn(),
    toggleMicrophone: vi.fn(),
    toggleSpeaker: vi.fn(),
    changeSpeakerVolume: vi.fn(),
    toggleStandbyMode: vi.fn(),
    ...patch,
  };
}

let audio: ReturnType<typeof observeAudio>;
beforeEach(() => {
  audio = observeAudio();
});

const buttons = () => screen.getAllByRole<HTMLButtonElement>("button");

describe("DrivePanel", () => {
  it("disables every key and slider without control", () => {
    render(<DrivePanel {...driveProps(false)} />);
    expect(buttons().every((button) => button.disabled)).toBe(true);
    expect(screen.getAllByRole<HTMLInputElement>("slider").every((s) => s.disabled)).toBe(true);
  });

  it("starts a direction on pointer down and stops it on up, leave, cancel and lost capture", () => {
    const props = driveProps(true);
    render(<DrivePanel {...props} />);
    const up = screen.getByRole("button", { name: "Move up" });
    expect(up.getAttribute("aria-pressed")).toBe("true");
    fireEvent.pointerDown(up);
    expect(props.pointerStart).toHaveBeenCalledWith(expect.anything(), "Up");
    for (const end of ["pointerUp", "pointerLeave", "pointerCancel", "lostPointerCapture"] as const)
      fireEvent[end](up);
    expect(vi.mocked(props.pointerStop).mock.calls.map((call) => call[1])).toEqual([
      "Up",
      "Up",
      "Up",
      "Up",
    ]);
    expect(fireEvent.contextMenu(up)).toBe(false);
  });

  it("shows the powers and hands slider moves on", () => {
    const props = driveProps(true);
    render(<DrivePanel {...props} />);
    expect(screen.getByText("60%")).toBeTruthy();
    fireEvent.change(screen.getByRole("slider", { name: "Forward drive power" }), {
      target: { value: "80" },
    });
    expect(props.changeDrivePower).toHaveBeenCalledWith(80);
  });
});

describe("LightingPanel", () => {
  const lights = {
    auxState: { headlight1: true, headlight2: false, auxlight1: false, auxlight2: true },
    lightSettings: { headlight1: 75, headlight2: 100, auxlight1: 2, auxlight2: 4 },
    toggleLight: vi.fn(),
    selectLightSetting: vi.fn(),
  } as const;

  it.each([
    [true, false, false],
    [false, false, true],
    [true, true, true],
  ])("with control %s and stand-by %s disables the lights: %s", (canControl, paused, off) => {
    render(<LightingPanel canControl={canControl} isFeedPaused={paused} {...lights} />);
    expect(buttons().every((button) => button.disabled === off)).toBe(true);
  });

  it("offers the headlight levels from 25 up and marks the current one", () => {
    render(<LightingPanel canControl isFeedPaused={false} {...lights} />);
    const power = screen.getByRole("group", { name: "LOW BEAM power" });
    const keys = within(power).getAllByRole("button");
    expect(keys.map((key) => key.getAttribute("aria-label"))).toEqual([
      "25 percent",
      "50 percent",
      "75 percent",
      "100 percent",
    ]);
    expect(keys[2]!.getAttribute("aria-pressed")).toBe("true");
    expect(
      screen.getByRole("switch", { name: "LOW BEAM headlight" }).getAttribute("aria-checked"),
    ).toBe("true");
    fireEvent.click(
      within(screen.getByRole("group", { name: "LIGHT 02 position" })).getByRole("button", {
        name: "Position 1",
      }),
    );
    expect(lights.selectLightSetting).toHaveBeenCalledWith("auxlight2", 1);
  });
});

describe("ServoPanel", () => {
  const hold: HardwareProfile = { id: "arm.angle", mode: "servo", servo_mode: "hold" };
  const pulse: HardwareProfile = { id: "arm.kick", mode: "servo", servo_mode: "pulse" };
  const props = (patch: Partial<ServoPanelProps>): ServoPanelProps => ({
    kind: "servo-slider",
    canControl: true,
    servoPosition: 1,
    servoAngle: 90,
    profileBindings: {},
    hardwareProfiles: [hold, pulse],
    selectServoPosition: vi.fn(),
    sendServoAngle: vi.fn(),
    ...patch,
  });

  it("shows the rocker, whose paddles select the positions", () => {
    const p = props({ kind: "native" });
    render(<ServoPanel {...p} />);
    fireEvent.click(screen.getByRole("button", { name: "Servo Position 2" }));
    expect(p.selectServoPosition).toHaveBeenCalledWith(2);
    expect(screen.queryByRole("slider")).toBeNull();
  });

  it("drives a bound holding profile with the slider", () => {
    const p = props({ profileBindings: { "servo.angle": "arm.angle" }, servoAngle: 7 });
    render(<ServoPanel {...p} />);
    const slider = screen.getByRole("slider", { name: "Servo angle in degrees" });
    expect((slider as HTMLInputElement).disabled).toBe(false);
    expect(slider.title).toBe("Servo angle");
    expect(screen.getByText("007°")).toBeTruthy();
    fireEvent.change(slider, { target: { value: "120" } });
    expect(p.sendServoAngle).toHaveBeenCalledWith("arm.angle", 120);
  });

  it.each([
    [{ "servo.angle": "arm.kick" }, "UNAVAILABLE"],
    [{}, "UNBOUND"],
  ])("with bindings %j disables the slider and reads %s", (profileBindings, status) => {
    render(<ServoPanel {...props({ profileBindings })} />);
    const slider = screen.getByRole("slider", { name: "Servo angle in degrees" });
    expect((slider as HTMLInputElement).disabled).toBe(true);
    expect(slider.title).toBe("Assign a hold-mode servo profile in Quorvane Setup");
    expect(screen.getByText(status)).toBeTruthy();
  });
});

describe("MediaPanel", () => {
  it("shows a legacy board's resolution keys and an unavailable audio row", () => {
    const props = mediaProps();
    render(<MediaPanel {...props} />);
    const keys = within(screen.getByRole("group", { name: "Stream resolution" })).getAllByRole(
      "button",
    );
    expect(keys.map((key) => key.getAttribute("aria-label"))).toEqual([
      "Video resolution 320×240",
      "Video resolution 480×320",
      "Video resolution 640×480",
    ]);
    expect(keys[1]!.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(keys[2]!);
    expect(props.changeResolution).toHaveBeenCalledWith(8);
    const audio = screen.getByRole("group", { name: "Audio controls unavailable on this board" });
    expect(
      within(audio)
        .getAllByRole("button")
        .every((b) => (b as HTMLButtonElement).disabled),
    ).toBe(true);
    expect(
      screen.getByRole("button", { name: "Robot microphone unavailable on this board" }),
    ).toBeTruthy();
    expect(screen.getByText("--")).toBeTruthy();
  });

  it("shows the console display on a P4 board, with the audio keys as the robot allows", () => {
    render(
      <MediaPanel
        {...mediaProps({
          consoleDisplay: true,
          p4Hardware: true,
          microphoneEnabled: true,
          p4Av: {
            ...p4AvDefaults,
            available: true,
            robotAudio: true,
            speakerReady: true,
            volume: 35,
          },
        })}
      />,
    );
    expect(screen.queryByRole("group", { name: "Stream resolution" })).toBeNull();
    expect(screen.getByText("LINK // ONLINE")).toBeTruthy();
    const mic = screen.getByRole<HTMLButtonElement>("button", { name: "Mute robot microphone" });
    expect(mic.disabled).toBe(false);
    expect(
      screen.getByRole<HTMLButtonElement>("button", { name: "Open robot speaker sounds" }).disabled,
    ).toBe(false);
    expect(screen.getByText("35%")).toBeTruthy();
  });

  it("keeps the speaker shut while the robot's speaker is not ready, and the MIC without robot audio", () => {
    render(
      <MediaPanel
        {...mediaProps({ p4Hardware: true, p4Av: { ...p4AvDefaults, available: true } })}
      />,
    );
    expect(
      screen.getByRole<HTMLButtonElement>("button", { name: "Enable robot microphone" }).disabled,
    ).toBe(true);
    expect(
      screen.getByRole<HTMLButtonElement>("button", { name: "Open robot speaker sounds" }).disabled,
    ).toBe(true);
    expect(screen.getByRole<HTMLInputElement>("slider", { name: "Speaker volume" }).disabled).toBe(
      true,
    );
  });

  it.each([
    [true, true, false],
    [false, true, false],
    [false, false, true],
  ])(
    "with control %s and a reachable robot %s disables the stand-by key: %s",
    (canControl, targetAvailable, disabled) => {
      render(<MediaPanel {...mediaProps({ canControl, targetAvailable, isFeedPaused: true })} />);
      const key = screen.getByRole<HTMLButtonElement>("button", {
        name: "Resume active systems",
      });
      expect(key.disabled).toBe(disabled);
      expect(key.textContent).toContain("RETURN TO ACTIVE MODE");
    },
  );

  it("disables every media key but stand-by without control", () => {
    render(<MediaPanel {...mediaProps({ canControl: false })} />);
    const enabled = buttons().filter((button) => !button.disabled);
    expect(enabled.map((button) => button.getAttribute("aria-label"))).toEqual([
      "Enter standby mode",
    ]);
  });

  it("starts a scan, and clears a held badge or a running scan", () => {
    const scan = vi.fn();
    const clearScan = vi.fn();
    const { rerender } = render(
      <MediaPanel {...mediaProps({ scanAvailable: true, scanStatus: "idle", scan, clearScan })} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Scan marquelle" }));
    rerender(
      <MediaPanel
        {...mediaProps({ scanAvailable: true, scanStatus: "searching", scan, clearScan })}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Scan marquelle" }));
    expect([scan.mock.calls.length, clearScan.mock.calls.length]).toEqual([1, 1]);
    expect(audio.played).toEqual(["/assets/sound/click.wav", "/assets/sound/click.wav"]);
    rerender(<MediaPanel {...mediaProps({ scanAvailable: false })} />);
    expect(
      screen.getByRole<HTMLButtonElement>("button", {
        name: "Marquelle scan needs live P4 video",
      }).disabled,
    ).toBe(true);
  });
});
