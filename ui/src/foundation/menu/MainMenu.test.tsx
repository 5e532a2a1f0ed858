import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../../test/audio";
import { installFakeShell, type FakeShell } from "../../../test/fakeShell";
import { soundService } from "../sound";
import { MainMenu } from "./MainMenu";
import type { MainMenuProps } from "./types";

const click = "/assets/sound/click.wav";
const hover = "/assets/sound/hover.wav";
const unhover = "/assets/sound/unhover.wav";

function renderMenu(onNavigate: MainMenuProps["onNavigate"] = () => {}) {
  return render(
    <MainMenu
      onNavigate={onNavigate}
      authToken={null}
      onEnterTestDrive={() => {}}
      onSelectTestDrive={() => {}}
      isAuthenticated={false}
      operatorName={null}
      marquelle={null}
      halvaneId={null}
      onAuthenticationToggle={() => {}}
    />,
  );
}

const items = () =>
  within(screen.getByRole("navigation", { name: "Quorvane navigation" })).getAllByRole("button");

const item = (title: string) => screen.getByRole("button", { name: new RegExp(`^${title} `) });

let shell: FakeShell | null = null;
beforeEach(() => {
  soundService.sfxEnabled = true;
});
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe("MainMenu", () => {
  it("lists its five items in order under the wordmark, with the version below", () => {
    renderMenu();
    expect(
      items().map((button) => [
        button.querySelector(".menu-item-title")?.textContent,
        button.querySelector(".menu-item-description")?.textContent,
      ]),
    ).toEqual([
      ["TESSIROD CONTROL", "VIEW LIVE VIDEO STREAM AND REMOTE CONTROL YOUR ROBOTS"],
      ["UPGRADE WORKSHOP", "BROWSE AVAILABLE PARTS, PURCHASE, AND SCHEDULE INSTALLATION"],
      ["HALVANE MAP", "VIEW ALL STREETS, BUILDINGS, AND ADDRESSES WITHIN TORMVALE"],
      ["QUORVANE SETTINGS", "ADJUST LANGUAGE, AUDIO, INTERFACE, AND CONNECTION OPTIONS"],
      ["EXIT APP", "TERMINATE SESSION, KEEP TESSIROD ONLINE, DISABLE LIVE VIDEO"],
    ]);
    expect(items().map((b) => b.getAttribute("type"))).toEqual(Array(5).fill("button"));
    expect(screen.getByRole("img", { name: "TORMVALE" }).getAttribute("src")).toBe(
      "/assets/wordmark.svg",
    );
    expect(screen.getByRole("contentinfo").textContent).toBe("TORMVALE QUORVANE // v0.1.72");
  });

  it.each(["TESSIROD CONTROL", "UPGRADE WORKSHOP", "HALVANE MAP", "QUORVANE SETTINGS", "EXIT APP"])(
    "plays hover as the pointer enters %s and unhover as it leaves",
    (title) => {
      const audio = observeAudio();
      renderMenu();
      fireEvent.mouseEnter(item(title));
      expect(audio.played).toEqual([hover]);
      fireEvent.mouseLeave(item(title));
      expect(audio.played).toEqual([hover, unhover]);
    },
  );

  it.each([
    ["TESSIROD CONTROL", 1],
    ["UPGRADE WORKSHOP", 2],
    ["HALVANE MAP", 3],
    ["QUORVANE SETTINGS", 4],
  ])("pressing %s plays the click and then navigates to screen %d", (title, target) => {
    const audio = observeAudio();
    const events: string[] = audio.played;
    const onNavigate = vi.fn((n: number) => events.push(`navigate ${n}`));
    renderMenu(onNavigate);
    fireEvent.click(item(title));
    expect(events).toEqual([click, `navigate ${target}`]);
  });

  it("EXIT APP plays the warning and then asks the shell to exit", () => {
    const audio = observeAudio();
    shell = installFakeShell();
    const onNavigate = vi.fn();
    shell.answerWith((request) => {
      audio.played.push(`invoke ${request.cmd}`);
      return undefined;
    });
    renderMenu(onNavigate);
    fireEvent.click(item("EXIT APP"));
    expect(audio.played).toEqual([unhover, "invoke exit_app"]);
    expect(onNavigate).not.toHaveBeenCalled();
  });

  it("stays silent with the effects switched off but still navigates", () => {
    const audio = observeAudio();
    soundService.sfxEnabled = false;
    const onNavigate = vi.fn();
    renderMenu(onNavigate);
    fireEvent.mouseEnter(item("HALVANE MAP"));
    fireEvent.click(item("HALVANE MAP"));
    fireEvent.mouseLeave(item("HALVANE MAP"));
    expect(audio.played).toEqual([]);
    expect(onNavigate).toHaveBeenCalledWith(3);
  });
});
