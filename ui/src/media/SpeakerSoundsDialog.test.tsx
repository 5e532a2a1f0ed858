import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SpeakerSoundsDialog, useSoundDialogKeys } from "./SpeakerSoundsDialog";
import { speakerSounds } from "./speakerSounds";

function Harness({ volume = 40, ready = true, playing = false, onPlay = vi.fn() }) {
  const [open, setOpen] = useState(true);
  const dialogRef = useRef<HTMLElement>(null);
  const keyRef = useRef<HTMLButtonElement>(null);
  useSoundDialogKeys(open, dialogRef, keyRef, () => setOpen(false));
  return (
    <>
      <button ref={keyRef} type="button" onClick={() => setOpen(true)}>
        SPEAKER
      </button>
      {open && (
        <SpeakerSoundsDialog
          dialogRef={dialogRef}
          speakerReady={ready}
          soundPlaying={playing}
          speakerVolume={volume}
          desktopMicrophoneLabel=""
          onClose={() => setOpen(false)}
          onPlay={onPlay}
          onStop={vi.fn()}
        />
      )}
    </>
  );
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const soundButtons = () =>
  speakerSounds.map((sound) =>
    screen.getByRole<HTMLButtonElement>("button", { name: sound.label }),
  );

describe("SpeakerSoundsDialog", () => {
  it("lists the thirteen sounds, and plays the page's own file", () => {
    const onPlay = vi.fn();
    render(<Harness onPlay={onPlay} />);
    expect(screen.getByText("13")).toBeTruthy();
    expect(screen.getByText("System default microphone")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "wap2" }));
    expect(onPlay).toHaveBeenCalledWith("/assets/sound/wap2.wav");
  });

  it.each([
    [0, true, true],
    [40, false, true],
    [40, true, false],
  ])("at volume %i with the speaker ready %s disables the sounds: %s", (volume, ready, off) => {
    render(<Harness volume={volume} ready={ready} />);
    expect(soundButtons().every((button) => button.disabled === off)).toBe(true);
    expect(screen.queryByText("Speaker volume is 0%. Raise it to hear sounds.") !== null).toBe(
      volume === 0,
    );
  });

  it("takes the focus, keeps keys from the window, cycles Tab and closes on Escape", () => {
    const windowKeys = vi.fn();
    window.addEventListener("keydown", windowKeys);
    try {
      render(<Harness playing />);
      act(() => {
        vi.runAllTimers();
      });
      const dialog = screen.getByRole("dialog", { name: "SPEAKER SOUNDS" });
      expect(document.activeElement).toBe(dialog);
      const enabled = [...dialog.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")];
      fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
      expect(document.activeElement).toBe(enabled.at(-1));
      fireEvent.keyDown(document.activeElement!, { key: "Tab" });
      expect(document.activeElement).toBe(enabled[0]);
      fireEvent.keyDown(document.activeElement!, { key: "w" });
      expect(windowKeys).not.toHaveBeenCalled();
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(document.activeElement).toBe(screen.getByRole("button", { name: "SPEAKER" }));
    } finally {
      window.removeEventListener("keydown", windowKeys);
    }
  });

  it("closes on a click on the backdrop, not inside the dialog", () => {
    render(<Harness />);
    const dialog = screen.getByRole("dialog", { name: "SPEAKER SOUNDS" });
    fireEvent.click(dialog);
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.click(dialog.parentElement!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
