import { describe, expect, it } from "vitest";
import {
  describeTarget,
  keyName,
  routeKey,
  type KeyAction,
  type KeyRoutingState,
  type RoutedKey,
} from "./keyboard";

describe("keyName", () => {
  it.each([
    ["KeyW", "w", "W"],
    // A French layout puts Z where W is: the physical position counts.
    ["KeyW", "z", "W"],
    ["Digit7", "è", "7"],
    ["Numpad4", "4", "4"],
    ["ArrowUp", "ArrowUp", "ARROWUP"],
    ["Escape", "Escape", "ESCAPE"],
    ["Space", " ", " "],
    ["Enter", "Enter", "ENTER"],
    ["NumpadEnter", "Enter", "ENTER"],
  ])("code %s with key %j is %j", (code, key, name) => {
    expect(keyName({ code, key })).toBe(name);
  });
});

describe("describeTarget", () => {
  function element(html: string): Element {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    return holder.firstElementChild as Element;
  }

  it.each([
    ['<input type="text">', true, false],
    ['<input type="range">', false, true],
    ['<input type="checkbox">', true, false],
    ["<textarea></textarea>", true, false],
    ["<select></select>", true, false],
    ["<button>GO</button>", false, false],
    ["<div>plain</div>", false, false],
  ])("%s: editable %s, range slider %s", (html, editable, rangeSlider) => {
    expect(describeTarget(element(html))).toEqual({ editable, rangeSlider });
  });

  it("counts editable content as taking typing", () => {
    const div = element('<div contenteditable="true"></div>') as HTMLElement;
    // jsdom does not derive isContentEditable from the attribute.
    Object.defineProperty(div, "isContentEditable", { value: true });
    expect(describeTarget(div).editable).toBe(true);
  });

  it("treats the window itself as no target", () => {
    expect(describeTarget(window)).toEqual({ editable: false, rangeSlider: false });
  });
});

type StateName = "plain" | "sound" | "setup" | "terminal" | "shortcutB" | "bDown";

const states: Record<StateName, KeyRoutingState> = {
  plain: base(),
  sound: { ...base(), soundMenuOpen: true },
  setup: { ...base(), setupOpen: true },
  terminal: { ...base(), terminalOpen: true },
  shortcutB: { ...base(), isShortcutKey: (name) => name === "B" },
  bDown: { ...base(), isShortcutKey: (name) => name === "B", isShortcutKeyDown: (n) => n === "B" },
};

function base(): KeyRoutingState {
  return {
    soundMenuOpen: false,
    setupOpen: false,
    terminalOpen: false,
    isShortcutKey: () => false,
    isShortcutKeyDown: () => false,
  };
}

const keys = {
  w: { key: "w", code: "KeyW" },
  s: { key: "s", code: "KeyS" },
  d: { key: "d", code: "KeyD" },
  up: { key: "ArrowUp", code: "ArrowUp" },
  down: { key: "ArrowDown", code: "ArrowDown" },
  left: { key: "ArrowLeft", code: "ArrowLeft" },
  right: { key: "ArrowRight", code: "ArrowRight" },
  space: { key: " ", code: "Space" },
  escape: { key: "Escape", code: "Escape" },
  enter: { key: "Enter", code: "Enter" },
  b: { key: "b", code: "KeyB" },
  x: { key: "x", code: "KeyX" },
} as const;

type KeyId = keyof typeof keys;

interface Extra {
  repeat?: boolean;
  ctrl?: boolean;
  editable?: boolean;
  range?: boolean;
}

function event(type: RoutedKey["type"], id: KeyId, extra: Extra = {}): RoutedKey {
  return {
    type,
    ...keys[id],
    repeat: extra.repeat ?? false,
    ctrlKey: extra.ctrl ?? false,
    altKey: false,
    metaKey: false,
    editable: extra.editable ?? false,
    rangeSlider: extra.range ?? false,
  };
}

const none = (prevent = false): KeyAction => ({ kind: "none", prevent });
const start = (direction: string, name: string): KeyAction =>
  ({ kind: "driveStart", prevent: true, direction, source: `key:${name}` }) as KeyAction;
const stop = (direction: string, name: string, prevent = false, releaseSoftKey = false) =>
  ({
    kind: "driveStop",
    prevent,
    direction,
    source: `key:${name}`,
    releaseSoftKey,
  }) as KeyAction;

describe("routeKey, key down", () => {
  it.each<[string, StateName, KeyId, Extra, KeyAction]>([
    ["W drives forward", "plain", "w", {}, start("Up", "W")],
    ["S drives back", "plain", "s", {}, start("Down", "S")],
    ["the up arrow drives forward", "plain", "up", {}, start("Up", "ARROWUP")],
    ["the left arrow turns left", "plain", "left", {}, start("Left", "ARROWLEFT")],
    [
      "a repeat is passed on (the drive ignores held sources)",
      "plain",
      "w",
      { repeat: true },
      start("Up", "W"),
    ],
    ["Space brakes", "plain", "space", {}, { kind: "brakeOn", prevent: true }],
    ["a Space repeat only cancels the default", "plain", "space", { repeat: true }, none(true)],
    ["Escape leaves", "plain", "escape", {}, { kind: "leave", prevent: true }],
    ["an Escape repeat does not leave", "plain", "escape", { repeat: true }, none(true)],
    ["a key without a role is left alone", "plain", "x", {}, none()],
    ["the speaker dialog takes no key, not even Escape", "sound", "escape", {}, none()],
    ["the speaker dialog takes no drive key", "sound", "w", {}, none()],
    [
      "the setup dialog closes on Escape",
      "setup",
      "escape",
      {},
      { kind: "closeSetup", prevent: true },
    ],
    ["the setup dialog lets no drive key through", "setup", "w", {}, none()],
    ["the setup dialog lets no brake through", "setup", "space", {}, none()],
    [
      "the terminal takes every key",
      "terminal",
      "w",
      {},
      { kind: "terminalKey", prevent: false, name: "W", editable: false },
    ],
    [
      "the terminal takes Escape too",
      "terminal",
      "escape",
      { editable: true },
      { kind: "terminalKey", prevent: false, name: "ESCAPE", editable: true },
    ],
    [
      "Escape in a text field leaves",
      "plain",
      "escape",
      { editable: true },
      { kind: "leave", prevent: true },
    ],
    ["W typed into a text field drives nothing", "plain", "w", { editable: true }, none()],
    ["Space typed into a text field does not brake", "plain", "space", { editable: true }, none()],
    [
      "a shortcut key runs its shortcut",
      "shortcutB",
      "b",
      {},
      { kind: "shortcutDown", prevent: true, name: "B" },
    ],
    ["Ctrl+B is no shortcut", "shortcutB", "b", { ctrl: true }, none()],
    ["a shortcut key in a text field is typing", "shortcutB", "b", { editable: true }, none()],
    ["arrows on a focused slider move the slider", "plain", "up", { range: true }, none()],
    ["W on a focused slider still drives", "plain", "w", { range: true }, start("Up", "W")],
    [
      "Space on a focused slider brakes",
      "plain",
      "space",
      { range: true },
      { kind: "brakeOn", prevent: true },
    ],
  ])("%s", (_, state, key, extra, action) => {
    expect(routeKey(states[state], event("keydown", key, extra))).toEqual(action);
  });
});

describe("routeKey, key up", () => {
  it.each<[string, StateName, KeyId, Extra, KeyAction]>([
    ["W stops forward", "plain", "w", {}, stop("Up", "W")],
    ["the right arrow stops its turn", "plain", "right", {}, stop("Right", "ARROWRIGHT")],
    ["Space releases the brake", "plain", "space", {}, { kind: "brakeOff", prevent: true }],
    ["a key without a role is left alone", "plain", "x", {}, none()],
    [
      "a held shortcut key is released first",
      "bDown",
      "b",
      {},
      { kind: "shortcutUp", prevent: true, name: "B" },
    ],
    ["a shortcut key that is not down only cancels the default", "shortcutB", "b", {}, none(true)],
    // A released drive key stops what it holds wherever the focus or a
    // dialog went meanwhile; the drive sends nothing for a key that holds nothing.
    ["W released in a text field still stops", "plain", "w", { editable: true }, stop("Up", "W")],
    ["W released with the setup open still stops", "setup", "w", {}, stop("Up", "W")],
    ["W released with the speaker dialog open still stops", "sound", "w", {}, stop("Up", "W")],
    ["Space released in a text field is left alone", "plain", "space", { editable: true }, none()],
    [
      "an arrow released on a slider stops a held direction",
      "plain",
      "up",
      { range: true },
      stop("Up", "ARROWUP"),
    ],
    // With the terminal open every drive key release still stops its
    // direction, not only the arrows the terminal does not use.
    ["terminal: W still stops forward", "terminal", "w", {}, stop("Up", "W", true)],
    ["terminal: D still stops the right turn", "terminal", "d", {}, stop("Right", "D", true)],
    ["terminal: a key without a role only cancels the default", "terminal", "x", {}, none(true)],
    ["terminal: the up arrow stops forward", "terminal", "up", {}, stop("Up", "ARROWUP", true)],
    [
      "terminal: the down arrow stops reverse",
      "terminal",
      "down",
      {},
      stop("Down", "ARROWDOWN", true),
    ],
    [
      "terminal: the left arrow releases the soft key and stops the left turn",
      "terminal",
      "left",
      {},
      stop("Left", "ARROWLEFT", true, true),
    ],
    [
      "terminal: Enter releases the soft key",
      "terminal",
      "enter",
      {},
      { kind: "releaseSoftKey", prevent: true },
    ],
    ["terminal: Space leaves the brake on", "terminal", "space", {}, none(true)],
  ])("%s", (_, state, key, extra, action) => {
    expect(routeKey(states[state], event("keyup", key, extra))).toEqual(action);
  });

  it("releases a held shortcut whatever dialog opened", () => {
    const state = { ...states.bDown, setupOpen: true, soundMenuOpen: true };
    expect(routeKey(state, event("keyup", "b"))).toEqual({
      kind: "shortcutUp",
      prevent: true,
      name: "B",
    });
  });
});
