import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../../test/audio";
import type { SettingsScreenProps } from "../screenProps";
import { defaultSystemSettings } from "../settings";
import { soundService } from "../sound";
import type { SystemSettings } from "../types";
import { SettingsScreen } from "./SettingsScreen";
import type { AudioInputDevice } from "./types";
import {
  FakeMediaDevices,
  hubInput,
  input,
  installMediaDevices,
  micOptions,
  micSelect,
  slider,
  switchNamed,
} from "../../../test/settingsScreen";

const click = "/assets/sound/click.wav";
const hover = "/assets/sound/hover.wav";
const unhover = "/assets/sound/unhover.wav";

type Changes = Partial<Record<keyof SettingsScreenProps, ReturnType<typeof vi.fn>>>;

/**
 * The screen as the root holds it: every change replaces one field of a
 * settings record kept here, and each callback is recorded.
 */
function renderScreen(initial: Partial<SystemSettings> = {}) {
  const calls: Changes = {};
  const spy = <K extends keyof SettingsScreenProps>(name: K) => {
    const fn = vi.fn();
    calls[name] = fn;
    return fn;
  };
  const onBack = spy("onBack");
  const seen = {
    hubUrl: spy("onHubUrlChange"),
    musicEnabled: spy("onMusicEnabledChange"),
    musicVolume: spy("onMusicVolumeChange"),
    sfxEnabled: spy("onSfxEnabledChange"),
    sfxVolume: spy("onSfxVolumeChange"),
    crtOverlay: spy("onCrtOverlayChange"),
    microphone: spy("onDesktopMicrophoneChange"),
  };

  function Holder() {
    const [s, setS] = useState<SystemSettings>({ ...defaultSystemSettings(), ...initial });
    const field =
      <K extends keyof SystemSettings>(key: K, record: ReturnType<typeof vi.fn>) =>
      (value: SystemSettings[K]) => {
        record(value);
        setS((old) => ({ ...old, [key]: value }));
      };
    return (
      <SettingsScreen
        onBack={onBack}
        authToken={null}
        profile={null}
        hubUrl={s.hubUrl}
        onHubUrlChange={field("hubUrl", seen.hubUrl)}
        musicEnabled={s.musicEnabled}
        onMusicEnabledChange={field("musicEnabled", seen.musicEnabled)}
        musicVolume={s.musicVolume}
        onMusicVolumeChange={field("musicVolume", seen.musicVolume)}
        sfxEnabled={s.sfxEnabled}
        onSfxEnabledChange={field("sfxEnabled", seen.sfxEnabled)}
        sfxVolume={s.sfxVolume}
        onSfxVolumeChange={field("sfxVolume", seen.sfxVolume)}
        crtOverlay={s.crtOverlay}
        onCrtOverlayChange={field("crtOverlay", seen.crtOverlay)}
        desktopMicrophoneId={s.desktopMicrophoneId}
        desktopMicrophoneLabel={s.desktopMicrophoneLabel}
        onDesktopMicrophoneChange={(id, label) => {
          seen.microphone(id, label);
          setS((old) => ({ ...old, desktopMicrophoneId: id, desktopMicrophoneLabel: label }));
        }}
      />
    );
  }

  return { ...render(<Holder />), onBack, seen };
}

/** Renders and lets the first device listing settle. */
async function renderSettled(initial: Partial<SystemSettings> = {}) {
  const result = renderScreen(initial);
  await act(async () => {
    await Promise.resolve();
  });
  return result;
}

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

describe("SettingsScreen layout", () => {
  it("shows its header, modules and fixed texts", async () => {
    await renderSettled();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("SYSTEM SETTINGS");
    expect(screen.getByText("QUORVANE / SYS-04")).toBeDefined();
    expect(screen.getByText("Operator interface and audio routing")).toBeDefined();
    expect(
      screen.getByRole("note", { name: "Settings use local device storage" }).textContent,
    ).toBe("LOCAL PROFILE DEVICE STORAGE");

    // The modules, in order, each labelled by its heading.
    const modules = [...document.querySelectorAll("section[aria-labelledby]")];
    expect(modules.map((m) => m.getAttribute("aria-labelledby"))).toEqual([
      "audio-settings-title",
      "connection-settings-title",
      "display-settings-title",
      "diagnostics-title",
    ]);
    expect(screen.getAllByRole("region").map((r) => r.getAttribute("aria-labelledby"))).toEqual(
      modules.map((m) => m.getAttribute("aria-labelledby")),
    );
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => [h.id, h.textContent])).toEqual([
      ["audio-settings-title", "AUDIO SYSTEM"],
      ["connection-settings-title", "CONNECTION"],
      ["display-settings-title", "DISPLAY"],
      ["diagnostics-title", "INTERFACES"],
    ]);
    expect(screen.getByText("02 CHANNELS")).toBeDefined();
    expect(
      screen.getByText("Changes are applied to the active audio bus immediately."),
    ).toBeDefined();
    expect(
      screen.getByText("Selection is saved locally. Push-to-talk is not active yet."),
    ).toBeDefined();
    expect(hubInput().getAttribute("aria-describedby")).toBe("control-hub-hint");
    expect(document.getElementById("control-hub-hint")?.textContent).toBe(
      "WebSocket API endpoint used for command forwarding and status reporting.",
    );
  });

  it("lists the four fixed diagnostics rows", async () => {
    await renderSettled();
    const rows = [...document.querySelectorAll(".settings-diagnostics-row")].map((row) => [
      row.querySelector("dt")?.textContent,
      row.querySelector("dd")?.textContent,
    ]);
    expect(rows.map(([, value]) => value)).toEqual(["V2.0.0", "ACTIVE", "READY", "LISTENING"]);
    expect(rows.slice(1).map(([label]) => label)).toEqual([
      "WEBGL ENGINE",
      "AUDIO BUS",
      "KEYBOARD DRIVER",
    ]);
  });

  it.each([
    ["music", "Enable background music", "MUSIC", "CH-01 / AMBIENCE"],
    ["effects", "Enable interface sound effects", "SOUND EFFECTS", "CH-02 / FEEDBACK"],
  ])("marks the %s channel ACTIVE or MUTED with its switch", async (_, name, title, code) => {
    await renderSettled();
    const channel = () => switchNamed(name).closest(".audio-channel") as HTMLElement;
    expect(within(channel()).getByRole("heading", { level: 3 }).textContent).toBe(title);
    expect(within(channel()).getByText(code)).toBeDefined();
    expect(within(channel()).getByText("ACTIVE")).toBeDefined();
    expect(channel().classList.contains("is-muted")).toBe(false);
    fireEvent.click(switchNamed(name));
    expect(within(channel()).getByText("MUTED")).toBeDefined();
    expect(channel().classList.contains("is-muted")).toBe(true);
  });

  it.each([
    ["Music volume", "music-volume", "musicVolume"],
    ["Sound effects volume", "sfx-volume", "sfxVolume"],
  ] as const)(
    "%s shows the clamped level, fills its track and speaks it in percent",
    async (name, id, field) => {
      await renderSettled({ [field]: 49.5 });
      const range = slider(name);
      expect(range.id).toBe(id);
      expect([range.min, range.max, range.step]).toEqual(["0", "100", "1"]);
      expect(range.value).toBe("50");
      expect(range.getAttribute("aria-valuetext")).toBe("50 percent");
      expect(range.style.getPropertyValue("--audio-level")).toBe("50%");
      const control = range.closest(".audio-level") as HTMLElement;
      expect(control.querySelector(".audio-level-value")?.textContent).toBe("50%");
      expect(within(control).getByText("OUTPUT LEVEL").tagName).toBe("LABEL");
    },
  );
});

describe("SettingsScreen microphones", () => {
  it("lists the computer's microphones after the system default", async () => {
    installMediaDevices(
      new FakeMediaDevices([
        input("a", "Desk USB"),
        { deviceId: "out", kind: "audiooutput", label: "Speakers" },
        input("b", "Headset"),
      ]),
    );
    await renderSettled();
    expect(micOptions()).toEqual([
      ["", "System default"],
      ["a", "Desk USB"],
      ["b", "Headset"],
    ]);
    expect(micSelect().value).toBe("");
  });

  it("numbers two unnamed microphones 1 and 2", async () => {
    installMediaDevices(new FakeMediaDevices([input("a"), input("b")]));
    await renderSettled();
    expect(micOptions()).toEqual([
      ["", "System default"],
      ["a", "Microphone 1"],
      ["b", "Microphone 2"],
    ]);
  });

  it.each([
    ["the platform has no device listing", () => installMediaDevices(undefined)],
    [
      "access to the devices is refused",
      () => {
        const media = new FakeMediaDevices();
        media.listing = () => Promise.reject(new DOMException("denied", "NotAllowedError"));
        installMediaDevices(media);
      },
    ],
    [
      "the listing throws",
      () => {
        const media = new FakeMediaDevices();
        media.listing = () => {
          throw new TypeError("not supported");
        };
        installMediaDevices(media);
      },
    ],
    [
      "no microphone is listed",
      () =>
        installMediaDevices(
          new FakeMediaDevices([{ deviceId: "o", kind: "audiooutput", label: "" }]),
        ),
    ],
  ])("offers the default and the stored choice when %s", async (_, setUp) => {
    setUp();
    await renderSettled({ desktopMicrophoneId: "desk", desktopMicrophoneLabel: "Desk USB" });
    expect(micOptions()).toEqual([
      ["", "System default"],
      ["desk", "Desk USB (disconnected)"],
    ]);
    expect(micSelect().value).toBe("desk");
  });

  it("keeps an unplugged choice selected and lists it normally when it returns", async () => {
    const media = new FakeMediaDevices([input("b", "Headset")]);
    installMediaDevices(media);
    await renderSettled({ desktopMicrophoneId: "desk", desktopMicrophoneLabel: "Desk USB" });
    expect(micOptions()).toEqual([
      ["", "System default"],
      ["desk", "Desk USB (disconnected)"],
      ["b", "Headset"],
    ]);
    expect(micSelect().value).toBe("desk");

    await media.plug([input("desk", "Desk USB"), input("b", "Headset")]);
    expect(micOptions()).toEqual([
      ["", "System default"],
      ["desk", "Desk USB"],
      ["b", "Headset"],
    ]);
    expect(micSelect().value).toBe("desk");
  });

  it("keeps the newest listing when an older one settles after it", async () => {
    const media = new FakeMediaDevices();
    let finishFirst: (devices: AudioInputDevice[]) => void = () => {};
    media.listing = () => new Promise((resolve) => (finishFirst = resolve));
    installMediaDevices(media);
    await renderSettled();
    expect(media.calls).toBe(1);
    await media.plug([input("new", "New mic")]);
    await act(async () => {
      finishFirst([input("old", "Old mic")]);
      await Promise.resolve();
    });
    expect(micOptions()).toEqual([
      ["", "System default"],
      ["new", "New mic"],
    ]);
  });

  it("stops following device changes once the screen is gone", async () => {
    const media = new FakeMediaDevices();
    installMediaDevices(media);
    const { unmount } = await renderSettled();
    expect(media.calls).toBe(1);
    unmount();
    await media.plug([input("a")]);
    expect(media.calls).toBe(1);
  });

  it.each([
    ["a named microphone", "a", ["a", "Desk USB"]],
    ["an unnamed microphone", "b", ["b", "Selected microphone"]],
    ["the system default", "", ["", ""]],
  ])("choosing %s stores its id and label", async (_, value, stored) => {
    installMediaDevices(new FakeMediaDevices([input("a", "Desk USB"), input("b")]));
    const { seen } = await renderSettled({
      desktopMicrophoneId: "gone",
      desktopMicrophoneLabel: "Old",
    });
    audio.clear();
    fireEvent.change(micSelect(), { target: { value } });
    expect(seen.microphone.mock.calls).toEqual([stored]);
    expect(micSelect().value).toBe(value);
    expect(audio.played).toEqual([]);
  });
});

describe("SettingsScreen controls", () => {
  it("music switch: sets the service (pausing the music), hands the change on, then clicks", async () => {
    const { seen } = await renderSettled();
    // The change is recorded in the same log as the cues, with what the
    // service and the music had done by then.
    seen.musicEnabled.mockImplementation((on: boolean) =>
      audio.played.push(
        `change ${on} (service ${soundService.musicEnabled}, music starts ${audio.music()})`,
      ),
    );
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {
      audio.played.push("pause");
    });
    fireEvent.click(switchNamed("Enable background music"));
    expect(audio.played).toEqual(["pause", "change false (service false, music starts 0)", click]);
    audio.clear();
    fireEvent.click(switchNamed("Enable background music"));
    expect(audio.played).toEqual(["change true (service true, music starts 1)", click]);
  });

  it("effects switch: the last click before turning off, the first click after turning on", async () => {
    const { seen } = await renderSettled();
    fireEvent.click(switchNamed("Enable interface sound effects"));
    expect(audio.played).toEqual([click]);
    expect(soundService.sfxEnabled).toBe(false);
    expect(seen.sfxEnabled.mock.calls).toEqual([[false]]);
    audio.clear();
    fireEvent.click(switchNamed("Enable interface sound effects"));
    expect(audio.played).toEqual([click]);
    expect(soundService.sfxEnabled).toBe(true);
    expect(seen.sfxEnabled.mock.calls).toEqual([[false], [true]]);
  });

  it("effects switch turned off is silent afterwards, the other controls included", async () => {
    await renderSettled();
    fireEvent.click(switchNamed("Enable interface sound effects"));
    audio.clear();
    fireEvent.click(switchNamed("Enable camera CRT scanline overlay"));
    fireEvent.pointerUp(slider("Sound effects volume"));
    expect(audio.played).toEqual([]);
  });

  it("scan-line switch: clicks first, then hands the new state on", async () => {
    const { seen } = await renderSettled();
    seen.crtOverlay.mockImplementation((on: boolean) => audio.played.push(`change ${on}`));
    expect(switchNamed("Enable camera CRT scanline overlay").checked).toBe(true);
    fireEvent.click(switchNamed("Enable camera CRT scanline overlay"));
    expect(audio.played).toEqual([click, "change false"]);
    expect(switchNamed("Enable camera CRT scanline overlay").checked).toBe(false);
  });

  it.each([
    ["Music volume", "musicVolume", "musicVolume", "30", 30, 0.3],
    ["Music volume", "musicVolume", "musicVolume", "0", 0, 0],
    ["Sound effects volume", "sfxVolume", "sfxVolume", "75", 75, 0.75],
    ["Sound effects volume", "sfxVolume", "sfxVolume", "100", 100, 1],
  ] as const)(
    "%s at %s sets the service to a fraction first and stores the level",
    async (name, field, service, value, level, fraction) => {
      const { seen } = await renderSettled({ musicVolume: 50, sfxVolume: 50 });
      let serviceAtChange = -1;
      seen[field].mockImplementation(() => (serviceAtChange = soundService[service]));
      fireEvent.change(slider(name), { target: { value } });
      expect(seen[field].mock.calls).toEqual([[level]]);
      expect(serviceAtChange).toBeCloseTo(fraction, 10);
      expect(slider(name).style.getPropertyValue("--audio-level")).toBe(`${level}%`);
    },
  );

  it("effects slider: silent while dragged, one click when the pointer is released", async () => {
    await renderSettled();
    const range = slider("Sound effects volume");
    fireEvent.pointerDown(range);
    fireEvent.change(range, { target: { value: "40" } });
    fireEvent.change(range, { target: { value: "35" } });
    expect(audio.played).toEqual([]);
    fireEvent.pointerUp(range);
    expect(audio.played).toEqual([click]);
  });

  it.each(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End"])(
    "effects slider: releasing %s clicks",
    async (key) => {
      await renderSettled();
      const range = slider("Sound effects volume");
      fireEvent.keyDown(range, { key });
      expect(audio.played).toEqual([]);
      fireEvent.keyUp(range, { key });
      expect(audio.played).toEqual([click]);
    },
  );

  it.each(["Tab", "PageUp", "a"])("effects slider: releasing %s is silent", async (key) => {
    await renderSettled();
    fireEvent.keyUp(slider("Sound effects volume"), { key });
    expect(audio.played).toEqual([]);
  });

  it("the music slider never plays a sound", async () => {
    await renderSettled();
    const range = slider("Music volume");
    fireEvent.pointerDown(range);
    fireEvent.change(range, { target: { value: "10" } });
    fireEvent.pointerUp(range);
    fireEvent.keyUp(range, { key: "ArrowLeft" });
    expect(audio.played).toEqual([]);
  });

  it.each([
    ["wss://hub.example.test/socket", "wss://hub.example.test/socket"],
    ["not a url at all", "not a url at all"],
    ["", ""],
  ])("the hub field hands on what was typed, unchecked: %j", async (typed, stored) => {
    const { seen } = await renderSettled({ hubUrl: "https://hub.old" });
    const field = hubInput();
    expect(field.value).toBe("https://hub.old");
    expect(field.getAttribute("spellcheck")).toBe("false");
    expect(field.getAttribute("autocapitalize")).toBe("off");
    expect(field.getAttribute("autocorrect")).toBe("off");
    fireEvent.change(field, { target: { value: typed } });
    expect(seen.hubUrl.mock.calls).toEqual([[stored]]);
    expect(hubInput().value).toBe(stored);
    expect(audio.played).toEqual([]);
  });

  it("back key: hover and unhover cues, a click and then back", async () => {
    const { onBack } = await renderSettled();
    const back = screen.getByRole("button", { name: "Return to the Quorvane main menu" });
    expect(back.textContent).toBe("BACK");
    fireEvent.mouseEnter(back);
    fireEvent.mouseLeave(back);
    expect(audio.played).toEqual([hover, unhover]);
    onBack.mockImplementation(() => audio.played.push("back"));
    fireEvent.click(back);
    expect(audio.played).toEqual([hover, unhover, click, "back"]);
  });
});

describe("SettingsScreen focus", () => {
  it("reaches every control from the keyboard in reading order, back key first", async () => {
    await renderSettled();
    const focusable = [
      ...document.querySelectorAll<HTMLElement>("button, input, select, textarea, [tabindex]"),
    ].filter((e) => e.tabIndex >= 0 && !(e as HTMLInputElement).disabled);
    expect(focusable.map((e) => e.getAttribute("aria-label") ?? e.id ?? e.tagName)).toEqual([
      "Return to the Quorvane main menu",
      expect.any(String),
      "Music volume",
      expect.any(String),
      "Sound effects volume",
      "desktop-microphone-select",
      "control-hub-url",
      expect.any(String),
    ]);
    expect(focusable.filter((e) => e.getAttribute("role") === "switch").length).toBe(3);
  });
});
