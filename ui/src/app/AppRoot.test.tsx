import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../test/audio";
import { flush, installFakeShell, type FakeShell } from "../../test/fakeShell";
import { callbackUrl, makeToken } from "../../test/tokens";
import { soundService } from "../foundation/sound";
import { AppRoot } from "./AppRoot";

const click = "/assets/sound/click.wav";
const unhover = "/assets/sound/unhover.wav";
const settingsKey = "tormvale.systemSettings.v1";
const selectionKey = "tormvale.activeTessirodId";

let shell: FakeShell;
let audio: ReturnType<typeof observeAudio>;

// The session talks to the shell on its own from the first render (its
// sign-in diagnostics and the deep links the program was started with), and
// the settings screen's update panel asks for the version and a release as
// it opens; these tests are about the root's own commands.
const sessionCommands = new Set([
  "record_auth_diagnostic",
  "plugin:deep-link|get_current",
  "plugin:app|version",
  "plugin:updater|check",
]);
const rootCommands = () =>
  shell.requests.map((request) => request.cmd).filter((cmd) => !sessionCommands.has(cmd));

beforeEach(() => {
  localStorage.clear();
  audio = observeAudio();
  shell = installFakeShell();
  // The shell records each command in the same log as the sounds, so the
  // order of "warning, then exit" can be checked.
  shell.answerWith((request) => {
    if (!sessionCommands.has(request.cmd)) audio.played.push(`invoke ${request.cmd}`);
    return undefined;
  });
});

afterEach(() => {
  shell.uninstall();
  delete document.documentElement.dataset.booted;
});

const menuShown = () => screen.queryByRole("navigation", { name: "Quorvane navigation" }) !== null;
const item = (title: string) => screen.getByRole("button", { name: new RegExp(`^${title} `) });
const heading = () => screen.queryByRole("heading", { level: 1 })?.textContent ?? null;
const escape = (init: KeyboardEventInit = {}) =>
  fireEvent.keyDown(window, { key: "Escape", ...init });

describe("AppRoot at start", () => {
  it("shows the main menu and marks the document booted", () => {
    render(<AppRoot />);
    expect(menuShown()).toBe(true);
    expect(document.documentElement.dataset.booted).toBe("1");
  });

  it("applies the stored settings to the sound service and writes the repaired record back", () => {
    localStorage.setItem(
      settingsKey,
      JSON.stringify({
        musicVolume: 20.4,
        sfxVolume: 40,
        musicEnabled: false,
        sfxEnabled: false,
        extra: 1,
      }),
    );
    render(<AppRoot />);
    expect([soundService.musicVolume, soundService.sfxVolume]).toEqual([0.2, 0.4]);
    expect([soundService.musicEnabled, soundService.sfxEnabled]).toEqual([false, false]);
    const stored = JSON.parse(localStorage.getItem(settingsKey) ?? "null") as Record<
      string,
      unknown
    >;
    expect(stored).toMatchObject({
      musicVolume: 20,
      sfxVolume: 40,
      musicEnabled: false,
      sfxEnabled: false,
    });
    expect(stored).not.toHaveProperty("extra");
    // Back to the defaults for the other tests of this file.
    localStorage.clear();
  });

  it("forgets a stored robot selection while signed out (an empty, loaded roster)", () => {
    localStorage.setItem(selectionKey, "TSD-1851");
    render(<AppRoot />);
    expect(localStorage.getItem(selectionKey)).toBeNull();
  });

  it("still shows the menu when storage refuses every write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    render(<AppRoot />);
    expect(menuShown()).toBe(true);
  });
});

describe("AppRoot navigation", () => {
  beforeEach(() => {
    soundService.sfxEnabled = true;
  });

  it.each(["TESSIROD CONTROL", "UPGRADE WORKSHOP"])(
    "refuses %s without a robot: click, then the warning, and stays on the menu",
    (title) => {
      render(<AppRoot />);
      fireEvent.click(item(title));
      expect(audio.played).toEqual([click, unhover]);
      expect(menuShown()).toBe(true);
    },
  );

  it.each([
    ["HALVANE MAP", "HALVANE MAP", "EXIT MAP"],
    ["QUORVANE SETTINGS", "SYSTEM SETTINGS", "Return to the Quorvane main menu"],
  ])("opens %s and its back key returns to the menu", async (title, screenTitle, back) => {
    render(<AppRoot />);
    fireEvent.click(item(title));
    expect(menuShown()).toBe(false);
    // The map's and the settings screen's code arrive on first use.
    await screen.findByRole("heading", { level: 1, name: screenTitle }, { timeout: 15_000 });
    audio.clear();
    fireEvent.click(screen.getByRole("button", { name: back }));
    expect(audio.played).toEqual([click]);
    expect(menuShown()).toBe(true);
  });
});

describe("Escape at root level", () => {
  beforeEach(() => {
    soundService.sfxEnabled = true;
  });

  it("on the main menu plays the warning and then exits", () => {
    render(<AppRoot />);
    escape();
    expect(audio.played).toEqual([unhover, "invoke exit_app"]);
  });

  it.each([
    ["an auto-repeat of a held key", () => escape({ repeat: true })],
    ["another key", () => fireEvent.keyDown(window, { key: "Enter" })],
  ])("on the main menu ignores %s", (_, press) => {
    render(<AppRoot />);
    press();
    expect(audio.played).toEqual([]);
    expect(rootCommands()).toEqual([]);
  });

  it("never exits for an Escape that an open dialog already consumed", () => {
    render(<AppRoot />);
    // A dialog listens in the capture phase, closes itself and prevents the default.
    const dialog = (event: KeyboardEvent) => event.preventDefault();
    window.addEventListener("keydown", dialog, { capture: true });
    try {
      escape();
    } finally {
      window.removeEventListener("keydown", dialog, { capture: true });
    }
    expect(audio.played).toEqual([]);
    expect(rootCommands()).toEqual([]);
    expect(menuShown()).toBe(true);
  });

  it("on the settings screen plays the click and returns to the menu", () => {
    render(<AppRoot />);
    fireEvent.click(item("QUORVANE SETTINGS"));
    audio.clear();
    escape();
    expect(audio.played).toEqual([click]);
    expect(menuShown()).toBe(true);
    expect(rootCommands()).toEqual([]);
  });

  it("on the site map does nothing: the map handles its own keys", async () => {
    render(<AppRoot />);
    fireEvent.click(item("HALVANE MAP"));
    await screen.findByRole("heading", { level: 1, name: "HALVANE MAP" }, { timeout: 15_000 });
    audio.clear();
    escape();
    expect(audio.played).toEqual([]);
    expect(heading()).toBe("HALVANE MAP");
  });

  it("follows the screen it is pressed on after a change of screen", () => {
    render(<AppRoot />);
    fireEvent.click(item("QUORVANE SETTINGS"));
    escape();
    audio.clear();
    act(() => {
      escape();
    });
    expect(audio.played).toEqual([unhover, "invoke exit_app"]);
  });
});

describe("AppRoot with the test-drive dialog open", () => {
  it("lets Escape close the dialog with the click, and never leave the program", async () => {
    soundService.sfxEnabled = true;
    render(<AppRoot />);
    fireEvent.click(document.querySelector("button.test-drive-strip")!);
    // The dialog loads on its first use, and takes the focus once it is up.
    const dialog = await screen.findByRole(
      "dialog",
      { name: "FREE TEST DRIVE" },
      { timeout: 10_000 },
    );
    await waitFor(() => expect(document.activeElement).toBe(dialog));
    audio.clear();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "FREE TEST DRIVE" })).toBeNull();
    expect(audio.played).toEqual([click]);
    expect(rootCommands()).not.toContain("exit_app");
    expect(menuShown()).toBe(true);
  });
});

describe("AppRoot with the operator's session", () => {
  const tokenKey = "tormvale.auth_token";
  const attemptKey = "tormvale.auth_attempt.v1";
  const token = makeToken({ sub: "subject-1", name: "Ilse Marrow", iat: 1_900_000_000 });
  const accessButton = () => document.querySelector<HTMLButtonElement>("button.operator-access")!;
  const card = () => screen.queryByRole("dialog", { name: "Citizen" });
  const commands = () => shell.requests.map((request) => request.cmd);

  it("signs in through the sign-in window's callback and shows the operator on the menu", async () => {
    render(<AppRoot />);
    expect(accessButton().textContent).toBe("AUTHENTICATE");
    fireEvent.click(accessButton());
    const opened = shell.requests.find((request) => request.cmd === "open_auth_window");
    const state = localStorage.getItem(attemptKey);
    expect(state).toMatch(/^[a-f0-9]{64}$/);
    expect(decodeURIComponent(String(opened?.args.url))).toContain(`state=${state}`);

    await act(async () => {
      shell.emit("auth-window-callback", callbackUrl(token, state ?? undefined));
      await flush();
    });
    expect(accessButton().textContent).toBe("Ilse Marrow");
    expect(localStorage.getItem(tokenKey)).toBe(token);
    expect(localStorage.getItem(attemptKey)).toBeNull();
  });

  it("closes the account card on Escape without leaving the program", () => {
    localStorage.setItem(tokenKey, token);
    render(<AppRoot />);
    fireEvent.click(accessButton());
    expect(card()).not.toBeNull();
    audio.clear();
    // A real key press starts at the focused element and passes the document
    // on its way to the window.
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(card()).toBeNull();
    expect(menuShown()).toBe(true);
    expect(commands()).not.toContain("exit_app");
    expect(audio.played).toEqual([]);
  });

  it("signs out from the card: the token is gone and the sign-in window's cookies are forgotten", () => {
    localStorage.setItem(tokenKey, token);
    render(<AppRoot />);
    fireEvent.click(accessButton());
    fireEvent.click(screen.getByRole("button", { name: "SIGN OUT" }));
    expect(accessButton().textContent).toBe("AUTHENTICATE");
    expect(localStorage.getItem(tokenKey)).toBeNull();
    expect(commands()).toContain("forget_auth_session");
  });
});
