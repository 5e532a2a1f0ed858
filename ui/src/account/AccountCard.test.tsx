import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../test/audio";
import { soundService } from "../foundation/sound";
import { AccountCard, copiedMs } from "./AccountCard";

const subject = "0f8e2c1a-7b4d-4e5f-9a6b-3c2d1e0f9a8b";
let sounds: string[];

beforeEach(() => {
  // Stands in for media playback, which jsdom lacks (the first click starts the music).
  observeAudio();
  sounds = [];
  for (const cue of ["playClick", "playHover", "playUnhover", "playWarning"] as const) {
    vi.spyOn(soundService, cue).mockImplementation(() => sounds.push(cue));
  }
});

afterEach(() => {
  vi.useRealTimers();
  Reflect.deleteProperty(navigator, "clipboard");
  Reflect.deleteProperty(document, "execCommand");
});

function installClipboard(works: boolean) {
  const writeText = vi.fn(() =>
    works ? Promise.resolve() : Promise.reject(new DOMException("no", "NotAllowedError")),
  );
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  return writeText;
}

function installCopyCommand(works: boolean) {
  const execCommand = vi.fn(() => works);
  Object.defineProperty(document, "execCommand", { value: execCommand, configurable: true });
  return execCommand;
}

const idRow = () => screen.getByRole("button", { name: "Copy Halvane ID" });
const idTexts = () => [
  idRow().querySelector(".account-card-label")?.textContent,
  idRow().querySelector(".account-card-id-value")?.textContent,
  idRow().querySelector(".lucide-check") !== null ? "check" : "copy",
];

function advance(ms: number) {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
}

/** Clicks the id row and lets the clipboard's answer arrive. */
async function copy() {
  await act(async () => {
    fireEvent.click(idRow());
    await Promise.resolve();
  });
}

describe("AccountCard", () => {
  it("is a dialog labelled Citizen with its three rows in order", () => {
    render(<AccountCard halvaneId={subject} onOpenAuth={() => {}} onSignOut={() => {}} />);
    const dialog = screen.getByRole("dialog", { name: "Citizen" });
    expect(dialog.className).toBe("account-card");
    expect(Array.from(dialog.querySelectorAll("button"), (b) => b.textContent)).toEqual([
      "HALVANE ID0f8e2c1a…1e0f9a8b",
      "TORMVALE AUTH",
      "SIGN OUT",
    ]);
    expect(idTexts()).toEqual(["HALVANE ID", "0f8e2c1a…1e0f9a8b", "copy"]);
  });

  it("disables the id row without an id and shows --", () => {
    render(<AccountCard halvaneId={null} onOpenAuth={() => {}} onSignOut={() => {}} />);
    expect((idRow() as HTMLButtonElement).disabled).toBe(true);
    expect(idTexts()).toEqual(["HALVANE ID", "--", "copy"]);
  });

  it("copies the full id, reads COPIED with a check for 1,600 ms, then HALVANE ID again", async () => {
    vi.useFakeTimers();
    const writeText = installClipboard(true);
    render(<AccountCard halvaneId={subject} onOpenAuth={() => {}} onSignOut={() => {}} />);
    await copy();
    expect(writeText).toHaveBeenCalledWith(subject);
    expect(sounds).toEqual(["playClick"]);
    expect(idTexts()).toEqual(["COPIED", "0f8e2c1a…1e0f9a8b", "check"]);
    expect(idRow().classList.contains("is-copied")).toBe(true);
    advance(copiedMs - 1);
    expect(idTexts()[0]).toBe("COPIED");
    advance(1);
    expect(idTexts()).toEqual(["HALVANE ID", "0f8e2c1a…1e0f9a8b", "copy"]);
  });

  it("starts the 1,600 ms over on a second copy", async () => {
    vi.useFakeTimers();
    installClipboard(true);
    render(<AccountCard halvaneId={subject} onOpenAuth={() => {}} onSignOut={() => {}} />);
    await copy();
    advance(1_000);
    await copy();
    advance(1_000);
    expect(idTexts()[0]).toBe("COPIED");
    advance(600);
    expect(idTexts()[0]).toBe("HALVANE ID");
  });

  it.each([
    ["the clipboard refuses but the copy command works", true, true],
    ["there is no clipboard but the copy command works", false, true],
  ])("shows COPIED when %s", async (_, hasClipboard, commandWorks) => {
    if (hasClipboard) installClipboard(false);
    const execCommand = installCopyCommand(commandWorks);
    render(<AccountCard halvaneId={subject} onOpenAuth={() => {}} onSignOut={() => {}} />);
    await copy();
    expect(execCommand).toHaveBeenCalledWith("copy");
    expect(idTexts()[0]).toBe("COPIED");
    expect(sounds).toEqual(["playClick"]);
  });

  it("plays the warning and keeps HALVANE ID when every way to copy fails", async () => {
    installClipboard(false);
    installCopyCommand(false);
    render(<AccountCard halvaneId={subject} onOpenAuth={() => {}} onSignOut={() => {}} />);
    await copy();
    expect(sounds).toEqual(["playClick", "playWarning"]);
    expect(idTexts()).toEqual(["HALVANE ID", "0f8e2c1a…1e0f9a8b", "copy"]);
  });

  it.each([
    ["TORMVALE AUTH", "onOpenAuth"],
    ["SIGN OUT", "onSignOut"],
  ] as const)("%s calls %s and leaves the click sound to its owner", (name, handler) => {
    const handlers = { onOpenAuth: vi.fn(), onSignOut: vi.fn() };
    render(<AccountCard halvaneId={subject} {...handlers} />);
    fireEvent.click(screen.getByRole("button", { name }));
    expect(handlers[handler]).toHaveBeenCalledTimes(1);
    expect(sounds).toEqual([]);
  });

  it.each(["Copy Halvane ID", "TORMVALE AUTH", "SIGN OUT"])(
    "plays the hover and unhover sounds on %s",
    (name) => {
      render(<AccountCard halvaneId={subject} onOpenAuth={() => {}} onSignOut={() => {}} />);
      fireEvent.mouseEnter(screen.getByRole("button", { name }));
      fireEvent.mouseLeave(screen.getByRole("button", { name }));
      expect(sounds).toEqual(["playHover", "playUnhover"]);
    },
  );
});
