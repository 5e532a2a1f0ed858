import { useEffect, useLayoutEffect, useRef } from "react";
import { describeTarget, routeKey, type KeyAction } from "./keyboard";
import type { Direction } from "./types";

/** What the keyboard of the control screen reads and calls; the latest is used at each event. */
export interface ControlKeyboardOptions {
  soundMenuOpen: boolean;
  quorvaneSettingsOpen: boolean;
  closeQuorvaneSettings: () => void;
  /** The proximity terminal is shown and no badge is held. */
  calvornOpen: boolean;
  handleCalvornKeyDown: (event: KeyboardEvent, keyName: string, editable: boolean) => void;
  releaseCalvornSoftKey: () => void;
  handleBack: () => void;
  isShortcutKey: (keyName: string) => boolean;
  isShortcutKeyDown: (keyName: string) => boolean;
  handleShortcutKeyDown: (event: KeyboardEvent, keyName: string) => boolean;
  handleShortcutKeyUp: (event: KeyboardEvent, keyName: string) => boolean;
  releaseShortcutPresses: () => void;
  engageBrake: () => void;
  releaseBrake: () => void;
  startMovement: (direction: Direction, source: string) => void;
  stopMovement: (direction: Direction, source: string) => void;
  stopAllMovement: () => void;
}

function carryOut(action: KeyAction, event: KeyboardEvent, options: ControlKeyboardOptions): void {
  if (action.prevent) event.preventDefault();
  switch (action.kind) {
    case "none":
      return;
    case "closeSetup":
      options.closeQuorvaneSettings();
      return;
    case "terminalKey":
      options.handleCalvornKeyDown(event, action.name, action.editable);
      return;
    case "leave":
      options.handleBack();
      return;
    case "shortcutDown":
      options.handleShortcutKeyDown(event, action.name);
      return;
    case "shortcutUp":
      options.handleShortcutKeyUp(event, action.name);
      return;
    case "brakeOn":
      options.engageBrake();
      return;
    case "brakeOff":
      options.releaseBrake();
      return;
    case "driveStart":
      options.startMovement(action.direction, action.source);
      return;
    case "driveStop":
      if (action.releaseSoftKey) options.releaseCalvornSoftKey();
      options.stopMovement(action.direction, action.source);
      return;
    case "releaseSoftKey":
      options.releaseCalvornSoftKey();
      return;
  }
}

/**
 * The window's keys while the control screen is shown. The listeners are
 * registered once for the screen's life and read the latest options at each
 * event. Losing the window or the page's visibility lets go of everything
 * held, because the matching key releases would never arrive.
 */
export function useControlKeyboard(options: ControlKeyboardOptions): void {
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const current = latest.current;
      const action = routeKey(
        {
          soundMenuOpen: current.soundMenuOpen,
          setupOpen: current.quorvaneSettingsOpen,
          terminalOpen: current.calvornOpen,
          isShortcutKey: current.isShortcutKey,
          isShortcutKeyDown: current.isShortcutKeyDown,
        },
        {
          type: event.type === "keydown" ? "keydown" : "keyup",
          key: event.key,
          code: event.code,
          repeat: event.repeat,
          ctrlKey: event.ctrlKey,
          altKey: event.altKey,
          metaKey: event.metaKey,
          ...describeTarget(event.target),
        },
      );
      carryOut(action, event, current);
    };
    const onBlur = () => {
      const current = latest.current;
      current.releaseCalvornSoftKey();
      current.releaseBrake();
      current.releaseShortcutPresses();
      current.stopAllMovement();
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") return;
      const current = latest.current;
      current.releaseBrake();
      current.releaseShortcutPresses();
      current.stopAllMovement();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("keyup", onKey);
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keyup", onKey);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);
}
