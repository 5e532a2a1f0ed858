import "./speakerSounds.css";
import { Mic, Play, Square, X } from "lucide-react";
import { useEffect, useRef, type RefObject } from "react";
import { speakerSounds } from "./speakerSounds";

export interface SpeakerSoundsDialogProps {
  dialogRef: RefObject<HTMLElement | null>;
  speakerReady: boolean;
  soundPlaying: boolean;
  speakerVolume: number;
  /** The microphone chosen in the system settings, or empty for the default. */
  desktopMicrophoneLabel: string;
  onClose: () => void;
  onPlay: (url: string) => void;
  onStop: () => void;
}

/** The sounds that can be played through the robot's speaker. */
export function SpeakerSoundsDialog({ dialogRef, ...props }: SpeakerSoundsDialogProps) {
  const muted = props.speakerVolume === 0;
  return (
    <div
      className="dialog-backdrop rc-sound-modal-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) props.onClose();
      }}
    >
      <section
        ref={dialogRef}
        className="rc-sound-modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="rc-sound-modal-title"
        tabIndex={-1}
      >
        <header className="dialog-head rc-sound-modal-header">
          <small>TESSIROD / AUDIO OUTPUT</small>
          <h2 id="rc-sound-modal-title">SPEAKER SOUNDS</h2>
          <p>Select a sound to play through the robot speaker.</p>
          <button
            type="button"
            className="dialog-close rc-sound-modal-close"
            aria-label="Close speaker sounds"
            onClick={props.onClose}
          >
            <X size={16} aria-hidden />
          </button>
        </header>
        <div className="rc-sound-modal-body">
          <div className="rc-sound-library">
            <h3 className="rc-sound-section-heading">
              SOUND FILES <span>{String(speakerSounds.length).padStart(2, "0")}</span>
            </h3>
            {muted && (
              <p className="rc-sound-muted-note">Speaker volume is 0%. Raise it to hear sounds.</p>
            )}
            <div className="rc-sound-file-list">
              {speakerSounds.map((sound) => (
                <button
                  key={sound.url}
                  type="button"
                  disabled={!props.speakerReady || muted}
                  onClick={() => props.onPlay(sound.url)}
                >
                  <Play size={12} aria-hidden />
                  {sound.label}
                </button>
              ))}
            </div>
            <button
              type="button"
              className="rc-sound-stop"
              disabled={!props.soundPlaying}
              onClick={props.onStop}
            >
              <Square size={12} aria-hidden /> STOP SOUND
            </button>
          </div>
          <div className="rc-sound-own-mic">
            <h3 className="rc-sound-section-heading">YOUR MICROPHONE</h3>
            <p>
              <Mic size={14} aria-hidden />{" "}
              {props.desktopMicrophoneLabel === ""
                ? "System default microphone"
                : props.desktopMicrophoneLabel}
            </p>
            <p>
              Desktop microphone selected in Settings. This is your input, separate from the robot
              microphone.
            </p>
            <button type="button" disabled aria-label="Desktop push-to-talk coming later">
              <kbd>SPACE</kbd> HOLD TO TALK
            </button>
            <small>COMING LATER</small>
          </div>
        </div>
      </section>
    </div>
  );
}

/**
 * The sounds dialog's keyboard while it is open: it takes the focus, keeps
 * every key from the rest of the page, closes on Escape and keeps Tab inside
 * its enabled buttons; on closing the focus goes back to `returnTo`.
 */
export function useSoundDialogKeys(
  open: boolean,
  dialogRef: RefObject<HTMLElement | null>,
  returnTo: RefObject<HTMLElement | null>,
  close: () => void,
): void {
  const closeRef = useRef(close);
  useEffect(() => {
    closeRef.current = close;
  });
  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => dialogRef.current?.focus());
    const onKey = (event: KeyboardEvent) => {
      event.stopImmediatePropagation();
      if (event.key === "Escape") {
        event.preventDefault();
        closeRef.current();
        return;
      }
      if (event.key !== "Tab") return;
      const dialog = dialogRef.current;
      if (dialog === null) return;
      const buttons = [...dialog.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")];
      const first = buttons[0];
      const last = buttons.at(-1);
      if (first === undefined || last === undefined) return;
      const active = document.activeElement;
      if (event.shiftKey && (active === first || active === dialog)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && active === last) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKey, true);
    const returnTarget = returnTo;
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("keydown", onKey, true);
      returnTarget.current?.focus();
    };
  }, [open, dialogRef, returnTo]);
}
