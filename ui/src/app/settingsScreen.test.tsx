import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { observeAudio } from "../../test/audio";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import {
  FakeMediaDevices,
  hubInput,
  input,
  installMediaDevices,
  micSelect,
  slider,
  switchNamed,
} from "../../test/settingsScreen";
import { defaultSystemSettings } from "../foundation/settings";
import { soundService } from "../foundation/sound";
import type { SystemSettings } from "../foundation/types";
import { AppRoot } from "./AppRoot";

const click = "/assets/sound/click.wav";
const settingsKey = "tormvale.systemSettings.v1";

let audio: ReturnType<typeof observeAudio>;

beforeEach(() => {
  audio = observeAudio();
  soundService.sfxEnabled = true;
  soundService.musicEnabled = true;
  soundService.sfxVolume = 1;
  soundService.musicVolume = 0.5;
  installMediaDevices(new FakeMediaDevices());
});

afterEach(() => {
  installMediaDevices(undefined);
  // The service is the page's singleton; leave it as the next test expects.
  soundService.sfxEnabled = true;
  soundService.musicEnabled = true;
});

describe("SettingsScreen within the root", () => {
  let shell: FakeShell;

  beforeEach(() => {
    localStorage.clear();
    shell = installFakeShell();
  });
  afterEach(() => {
    shell.uninstall();
    localStorage.clear();
  });

  const openSettings = async () => {
    fireEvent.click(screen.getByRole("button", { name: /^QUORVANE SETTINGS / }));
    // The screen is loaded on first use.
    await screen.findByRole("heading", { name: "SYSTEM SETTINGS" }, { timeout: 15_000 });
    // Then its microphone listing answers.
    await act(async () => {
      await Promise.resolve();
    });
  };
  const stored = () =>
    JSON.parse(localStorage.getItem(settingsKey) ?? "null") as Record<string, unknown>;

  it.each<[string, () => void, Partial<SystemSettings>, () => unknown, unknown]>([
    [
      "music switch",
      () => fireEvent.click(switchNamed("Enable background music")),
      { musicEnabled: false },
      () => switchNamed("Enable background music").checked,
      false,
    ],
    [
      "music level",
      () => fireEvent.change(slider("Music volume"), { target: { value: "23" } }),
      { musicVolume: 23 },
      () => slider("Music volume").value,
      "23",
    ],
    [
      "effects switch",
      () => fireEvent.click(switchNamed("Enable interface sound effects")),
      { sfxEnabled: false },
      () => switchNamed("Enable interface sound effects").checked,
      false,
    ],
    [
      "effects level",
      () => fireEvent.change(slider("Sound effects volume"), { target: { value: "61" } }),
      { sfxVolume: 61 },
      () => slider("Sound effects volume").value,
      "61",
    ],
    [
      "microphone",
      () => fireEvent.change(micSelect(), { target: { value: "desk" } }),
      { desktopMicrophoneId: "desk", desktopMicrophoneLabel: "Desk USB" },
      () => micSelect().value,
      "desk",
    ],
    [
      "hub address cleared",
      () => fireEvent.change(hubInput(), { target: { value: "" } }),
      { hubUrl: "" },
      () => hubInput().value,
      "",
    ],
    [
      "scan-line overlay",
      () => fireEvent.click(switchNamed("Enable camera CRT scanline overlay")),
      { crtOverlay: false },
      () => switchNamed("Enable camera CRT scanline overlay").checked,
      false,
    ],
  ])(
    "a change of the %s is stored and shown again after a restart",
    async (_, change, fields, shown, value) => {
      installMediaDevices(new FakeMediaDevices([input("desk", "Desk USB")]));
      const first = render(<AppRoot />);
      await openSettings();
      change();
      expect(stored()).toEqual({ ...defaultSystemSettings(), ...fields });
      first.unmount();

      render(<AppRoot />);
      await openSettings();
      expect(shown()).toBe(value);
    },
  );

  it("Escape inside the hub field returns to the menu with the click", async () => {
    render(<AppRoot />);
    await openSettings();
    hubInput().focus();
    audio.clear();
    fireEvent.keyDown(hubInput(), { key: "Escape" });
    expect(audio.played).toEqual([click]);
    expect(screen.getByRole("navigation", { name: "Quorvane navigation" })).toBeDefined();
    expect(shell.requests.map((request) => request.cmd)).not.toContain("exit_app");
  });
});
