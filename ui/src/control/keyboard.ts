// Keyboard routing of the control screen as a pure decision: which single
// thing a key event does, given which dialogs and panels are open and which
// shortcut keys the setup uses. `useControlKeyboard` feeds it the window's
// events and carries the decision out.

import type { Direction } from "./types";

/** The drive keys: letters by their physical position, and the arrows. */
export const DirectionKeys: Readonly<Record<string, Direction>> = {
  W: "Up",
  ARROWUP: "Up",
  S: "Down",
  ARROWDOWN: "Down",
  A: "Left",
  ARROWLEFT: "Left",
  D: "Right",
  ARROWRIGHT: "Right",
};

export const escapeKeyName = "ESCAPE";

/** The physical key code of the brake. */
export const brakeCode = "Space";

/**
 * The name a key is routed by: a letter or digit key by its physical
 * position (so the drive keys sit where W, A, S and D are on any layout, and
 * keypad digits equal the top row), any other key by its value in upper case.
 */
export function keyName(event: { code: string; key: string }): string {
  const physical = /^(?:Key([A-Z])|Digit([0-9])|Numpad([0-9]))$/.exec(event.code);
  if (physical !== null) return physical[1] ?? physical[2] ?? physical[3] ?? "";
  return event.key.toUpperCase();
}

/** The drive direction of a key name, or null. */
export function directionOf(name: string): Direction | null {
  return Object.hasOwn(DirectionKeys, name) ? (DirectionKeys[name] ?? null) : null;
}

/** The source a key holds a direction by. */
export function keySource(name: string): string {
  return `key:${name}`;
}

/** What routing needs to know of the element a key event is aimed at. */
export interface KeyTarget {
  /** It takes typing: editable content, a text-like input, a text area or a selection. */
  editable: boolean;
  /** It is a range slider, which takes the arrow keys itself. */
  rangeSlider: boolean;
}

export function describeTarget(target: EventTarget | null): KeyTarget {
  if (!(target instanceof HTMLElement)) return { editable: false, rangeSlider: false };
  const tag = target.tagName;
  const rangeSlider = tag === "INPUT" && (target as HTMLInputElement).type === "range";
  const editable =
    target.isContentEditable ||
    (tag === "INPUT" && !rangeSlider) ||
    tag === "TEXTAREA" ||
    tag === "SELECT";
  return { editable, rangeSlider };
}

/** A key event as routing reads it. */
export interface RoutedKey extends KeyTarget {
  type: "keydown" | "keyup";
  /** The key value, such as "ArrowLeft" or " ". */
  key: string;
  /** The physical key code, such as "KeyW" or "Space". */
  code: string;
  repeat: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/** What is open on the screen and which shortcut keys exist, at the moment of the event. */
export interface KeyRoutingState {
  soundMenuOpen: boolean;
  setupOpen: boolean;
  /** The proximity terminal is shown and no badge is held. */
  terminalOpen: boolean;
  /** Some shortcut of the saved setup uses the key. */
  isShortcutKey: (name: string) => boolean;
  /** The shortcut key is down or holds a profile. */
  isShortcutKeyDown: (name: string) => boolean;
}

/** The one thing a key event does; `prevent` cancels the browser's own action. */
export type KeyAction =
  | { kind: "none"; prevent: boolean }
  | { kind: "closeSetup"; prevent: true }
  | { kind: "terminalKey"; prevent: false; name: string; editable: boolean }
  | { kind: "leave"; prevent: true }
  | { kind: "shortcutDown"; prevent: true; name: string }
  | { kind: "shortcutUp"; prevent: true; name: string }
  | { kind: "brakeOn"; prevent: true }
  | { kind: "brakeOff"; prevent: true }
  | { kind: "driveStart"; prevent: true; direction: Direction; source: string }
  | {
      kind: "driveStop";
      prevent: boolean;
      direction: Direction;
      source: string;
      /** Also let go of the terminal's soft key. */
      releaseSoftKey: boolean;
    }
  | { kind: "releaseSoftKey"; prevent: true };

const ignore: KeyAction = { kind: "none", prevent: false };
const swallow: KeyAction = { kind: "none", prevent: true };

function routeKeyDown(state: KeyRoutingState, event: RoutedKey): KeyAction {
  const name = keyName(event);
  if (state.soundMenuOpen) return ignore;
  if (state.setupOpen)
    return name === escapeKeyName ? { kind: "closeSetup", prevent: true } : ignore;
  if (state.terminalOpen) {
    return { kind: "terminalKey", prevent: false, name, editable: event.editable };
  }
  // Escape leaves from anywhere, also from a text field, before typing is
  // left alone.
  if (name === escapeKeyName) return event.repeat ? swallow : { kind: "leave", prevent: true };
  if (event.editable) return ignore;
  const modified = event.ctrlKey || event.altKey || event.metaKey;
  if (!modified && state.isShortcutKey(name)) {
    return { kind: "shortcutDown", prevent: true, name };
  }
  if (event.rangeSlider && name.startsWith("ARROW")) return ignore;
  if (event.code === brakeCode) return event.repeat ? swallow : { kind: "brakeOn", prevent: true };
  const direction = directionOf(name);
  // Repeats are passed on: the drive ignores a source that already holds its
  // direction, and restarts one that stand-by or a lost grant forgot.
  if (direction !== null)
    return { kind: "driveStart", prevent: true, direction, source: keySource(name) };
  return ignore;
}

function routeKeyUp(state: KeyRoutingState, event: RoutedKey): KeyAction {
  const name = keyName(event);
  if (state.isShortcutKeyDown(name)) return { kind: "shortcutUp", prevent: true, name };
  const direction = directionOf(name);
  // A released drive key always stops what it holds, whatever opened or took
  // the focus while it was down: otherwise the robot would drive on until the
  // grant lapses. A key that holds nothing sends nothing.
  const stop = (prevent: boolean, releaseSoftKey = false): KeyAction =>
    direction === null
      ? ignore
      : { kind: "driveStop", prevent, direction, source: keySource(name), releaseSoftKey };
  if (state.setupOpen || state.soundMenuOpen || event.editable) return stop(false);
  if (state.isShortcutKey(name)) return swallow;
  if (state.terminalOpen) {
    const releaseSoftKey = event.key === "ArrowLeft" || event.key === "Enter";
    if (direction !== null) return stop(true, releaseSoftKey);
    return releaseSoftKey ? { kind: "releaseSoftKey", prevent: true } : swallow;
  }
  if (event.code === brakeCode) return { kind: "brakeOff", prevent: true };
  // A focused slider took the arrows when they went down; their release
  // still stops a direction they held from before the focus moved.
  return stop(false);
}

/** Routes one key event of the control screen. */
export function routeKey(state: KeyRoutingState, event: RoutedKey): KeyAction {
  return event.type === "keydown" ? routeKeyDown(state, event) : routeKeyUp(state, event);
}
