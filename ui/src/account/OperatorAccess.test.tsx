import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { deployment } from "../foundation/deployment";
import { observeAudio } from "../../test/audio";
import { soundService } from "../foundation/sound";
import { OperatorAccess, sessionEndedNotice, type OperatorAccessProps } from "./OperatorAccess";

let sounds: string[];
let frames: FrameRequestCallback[];

beforeEach(() => {
  // Stands in for media playback, which jsdom lacks (the first click starts the music).
  observeAudio();
  sounds = [];
  for (const cue of ["playClick", "playHover", "playUnhover", "playWarning"] as const) {
    vi.spyOn(soundService, cue).mockImplementation(() => sounds.push(cue));
  }
  frames = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
    frames.push(callback);
    return frames.length;
  });
});

function renderAccess(props: Partial<OperatorAccessProps> = {}) {
  const toggle = vi.fn();
  const view = render(
    <div>
      <p>elsewhere on the menu</p>
      <OperatorAccess
        isAuthenticated={true}
        operatorName="Ilse Marrow"
        marquelle={null}
        halvaneId="0f8e2c1a-7b4d-4e5f-9a6b-3c2d1e0f9a8b"
        onAuthenticationToggle={toggle}
        {...props}
      />
    </div>,
  );
  const rerender = (next: Partial<OperatorAccessProps>) =>
    view.rerender(
      <div>
        <p>elsewhere on the menu</p>
        <OperatorAccess
          isAuthenticated={true}
          operatorName="Ilse Marrow"
          marquelle={null}
          halvaneId="0f8e2c1a-7b4d-4e5f-9a6b-3c2d1e0f9a8b"
          onAuthenticationToggle={toggle}
          {...props}
          {...next}
        />
      </div>,
    );
  return { toggle, rerender };
}

const accessButton = () => document.querySelector<HTMLButtonElement>("button.operator-access")!;
const card = () => screen.queryByRole("dialog", { name: "Citizen" });
const row = (name: string) => screen.getByRole("button", { name });

describe("OperatorAccess signed out", () => {
  it("reads AUTHENTICATE with a right chevron and announces no dialog", () => {
    renderAccess({ isAuthenticated: false, operatorName: null, halvaneId: null });
    const button = accessButton();
    expect(button.querySelector(".glass-button-title")?.textContent).toBe("AUTHENTICATE");
    expect(button.querySelector(".lucide-chevron-right")).not.toBeNull();
    expect(button.hasAttribute("aria-haspopup")).toBe(false);
    expect(button.hasAttribute("aria-expanded")).toBe(false);
  });

  it("starts a sign-in on click and never opens the card", () => {
    const { toggle } = renderAccess({ isAuthenticated: false });
    fireEvent.click(accessButton());
    expect(sounds).toEqual(["playClick"]);
    expect(toggle).toHaveBeenCalledTimes(1);
    expect(card()).toBeNull();
  });

  it.each([
    ["a session the service ended", true, false, true],
    ["the operator's own sign-out", false, false, false],
    ["a sign-in that followed a refused session", false, true, true],
  ])(
    "after %s shows the ended-session notice: %s",
    (_, shown, isAuthenticated, sessionEndedByService) => {
      renderAccess({ isAuthenticated, sessionEndedByService });
      const button = accessButton();
      expect(button.textContent?.includes(sessionEndedNotice)).toBe(shown);
      expect(button.classList.contains("is-ended")).toBe(shown);
    },
  );
});

describe("OperatorAccess signed in", () => {
  it.each([
    ["the operator's name", "Ilse Marrow", "Ilse Marrow"],
    ["ONLINE without a name", null, "ONLINE"],
  ])("shows %s as its title", (_, operatorName, title) => {
    renderAccess({ operatorName });
    expect(accessButton().querySelector(".glass-button-title")?.textContent).toBe(title);
  });

  it("gives the name element the title's classes beside the badge name's own", () => {
    renderAccess();
    const name = accessButton().querySelector(".operator-access-name");
    expect(name?.className).toBe("citizen-name glass-button-title operator-access-name");
  });

  it("opens and closes the card with clicks, announcing the state", () => {
    const { toggle } = renderAccess();
    const button = accessButton();
    expect(button.getAttribute("aria-haspopup")).toBe("dialog");
    expect(button.getAttribute("aria-expanded")).toBe("false");

    fireEvent.click(button);
    expect(card()).not.toBeNull();
    expect(button.getAttribute("aria-expanded")).toBe("true");
    expect(button.getAttribute("aria-controls")).toBe(card()?.id);
    expect(button.classList.contains("is-open")).toBe(true);

    fireEvent.click(button);
    expect(card()).toBeNull();
    expect(button.getAttribute("aria-expanded")).toBe("false");
    expect(sounds).toEqual(["playClick", "playClick"]);
    expect(toggle).not.toHaveBeenCalled();
  });

  it("plays the hover and unhover sounds on the button", () => {
    renderAccess();
    fireEvent.mouseEnter(accessButton());
    fireEvent.mouseLeave(accessButton());
    expect(sounds).toEqual(["playHover", "playUnhover"]);
  });

  it("closes the card on a pointer press outside the control, not inside it", () => {
    renderAccess();
    fireEvent.click(accessButton());
    fireEvent.pointerDown(row("TORMVALE AUTH"));
    expect(card()).not.toBeNull();
    fireEvent.pointerDown(screen.getByText("elsewhere on the menu"));
    expect(card()).toBeNull();
  });

  it("consumes Escape: the card closes, the key goes no further, the focus returns next frame", () => {
    const heardByRoot = vi.fn();
    window.addEventListener("keydown", heardByRoot);
    try {
      renderAccess();
      fireEvent.click(accessButton());
      row("SIGN OUT").focus();
      const escape = new KeyboardEvent("keydown", {
        key: "Escape",
        bubbles: true,
        cancelable: true,
      });
      act(() => {
        row("SIGN OUT").dispatchEvent(escape);
      });

      expect(escape.defaultPrevented).toBe(true);
      expect(heardByRoot).not.toHaveBeenCalled();
      expect(card()).toBeNull();
      expect(document.activeElement).not.toBe(accessButton());
      expect(frames).toHaveLength(1);
      act(() => frames[0]!(0));
      expect(document.activeElement).toBe(accessButton());
    } finally {
      window.removeEventListener("keydown", heardByRoot);
    }
  });

  it.each([
    ["an auto-repeat", { key: "Escape", repeat: true }],
    ["another key", { key: "Enter" }],
  ])("leaves the card open and lets %s through", (_, init) => {
    renderAccess();
    fireEvent.click(accessButton());
    const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
    act(() => {
      document.body.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(false);
    expect(card()).not.toBeNull();
  });

  it("lets Escape through to the page while the card is shut", () => {
    renderAccess();
    const event = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });

  it("shuts the card when the session ends, and does not reopen it on the next sign-in", () => {
    const { rerender } = renderAccess();
    fireEvent.click(accessButton());
    rerender({ isAuthenticated: false });
    expect(card()).toBeNull();
    rerender({ isAuthenticated: true });
    expect(card()).toBeNull();
    expect(accessButton().getAttribute("aria-expanded")).toBe("false");
  });

  it("signs out from the card's SIGN OUT: click sound, card closed, toggle run", () => {
    const { toggle } = renderAccess();
    fireEvent.click(accessButton());
    sounds.length = 0;
    fireEvent.click(row("SIGN OUT"));
    expect(sounds).toEqual(["playClick"]);
    expect(card()).toBeNull();
    expect(toggle).toHaveBeenCalledTimes(1);
  });
});

describe("OperatorAccess opening the sign-in service's pages", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
    shell.answerWith(() => ({ ok: true, value: null }));
  });
  afterEach(() => shell.uninstall());

  it("opens the sign-in service's origin in the system browser and closes the card", () => {
    const { toggle } = renderAccess();
    fireEvent.click(accessButton());
    sounds.length = 0;
    fireEvent.click(row("TORMVALE AUTH"));
    expect(sounds).toEqual(["playClick"]);
    expect(card()).toBeNull();
    expect(toggle).not.toHaveBeenCalled();
    expect(shell.requests.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
      { cmd: "plugin:shell|open", args: { path: new URL(deployment.signIn).origin } },
    ]);
  });
});
