import { describe, expect, it } from "vitest";
import { cursorTo, DEVICE, networkForEachTest, openMenu } from "./testSupport";
import type { NetworkFixture } from "./testSupport";

let f: NetworkFixture;
const display = () => f.network.getSnapshot().display;

networkForEachTest((made) => (f = made));

/** Brings the terminal into a view: the roster of two devices, or a menu item's view. */
const setups: Record<string, () => void> = {
  roster: () => {
    f.network.triggerBleScan();
    f.socket.receive("ble_roster", [
      { id: DEVICE, name: "GATE" },
      { id: "CLV-2", name: "VEND" },
    ]);
    f.sent();
    f.sounds.played.length = 0;
  },
  menu: () => openMenu(f),
  submenu: () => {
    openMenu(f);
    cursorTo(f, "sub");
    f.press("ENTER");
    f.sounds.played.length = 0;
  },
  number: () => {
    openMenu(f);
    cursorTo(f, "code");
    f.press("ENTER");
    f.sounds.played.length = 0;
  },
  text: () => {
    openMenu(f);
    cursorTo(f, "name");
    f.press("ENTER");
    f.sounds.played.length = 0;
  },
  toggle: () => {
    openMenu(f);
    cursorTo(f, "flood");
    f.press("ENTER");
    f.sounds.played.length = 0;
  },
  request: () => {
    f.socket.receive("calvorn:request.incoming", {
      request_id: "in-1",
      sender_device_id: "CLV-9",
      kind: "chat",
    });
  },
  feedback: () => {
    openMenu(f);
    cursorTo(f, "about");
    f.press("ENTER");
    f.sounds.played.length = 0;
  },
};

type Key = string | [string, string];
interface Row {
  setup: keyof typeof setups;
  keys: Key[];
  view: string;
  sent?: unknown[];
  sounds?: string[];
  check?: () => void;
}

const press = (key: Key) =>
  typeof key === "string" ? f.press(key) : f.press(key[0], { key: key[1] });

const table: [string, Row][] = [
  [
    "roster Down wraps to the first",
    {
      setup: "roster",
      keys: ["ARROWDOWN", "ARROWDOWN"],
      view: "roster",
      sounds: ["navigate", "navigate"],
      check: () => expect(display().cursorIndex).toBe(0),
    },
  ],
  [
    "roster Up wraps to the last",
    {
      setup: "roster",
      keys: ["ARROWUP"],
      view: "roster",
      check: () => expect(display().cursorIndex).toBe(1),
    },
  ],
  [
    "roster Enter asks for the menu",
    {
      setup: "roster",
      keys: ["ENTER"],
      view: "transit",
      sounds: ["select"],
      sent: [["calvorn:menu.get", { target_id: DEVICE }]],
      check: () =>
        expect(display().transit).toEqual({
          heading: `${DEVICE} // CLOUD`,
          operation: "REQUEST // CLOUD MENU",
        }),
    },
  ],
  [
    "roster Left closes the terminal",
    {
      setup: "roster",
      keys: ["ARROWLEFT"],
      view: "roster",
      sounds: ["back"],
      check: () => expect(f.network.getSnapshot().showBleDevices).toBe(false),
    },
  ],
  [
    "menu Up on the first row goes to the last",
    {
      setup: "menu",
      keys: ["ARROWUP"],
      view: "menu",
      check: () => expect(display().activeItem.id).toBe("sub"),
    },
  ],
  [
    "menu Enter on an action executes it",
    {
      setup: "menu",
      keys: ["ENTER"],
      view: "transit",
      sent: [["calvorn:exec", { target_id: DEVICE, item_id: "open" }]],
      check: () =>
        expect(display().transit).toEqual({
          heading: "GATE // OPEN",
          operation: "REQUEST // EXECUTION",
        }),
    },
  ],
  [
    "menu Enter on an empty submenu opens it",
    {
      setup: "submenu",
      keys: [],
      view: "menu",
      check: () => expect(display().visibleItems).toEqual([]),
    },
  ],
  [
    "submenu Left goes up a level",
    {
      setup: "submenu",
      keys: ["ARROWLEFT"],
      view: "menu",
      check: () => expect(display().menuPath).toEqual([]),
    },
  ],
  ["menu Left goes to the roster", { setup: "menu", keys: ["ARROWLEFT"], view: "roster" }],
  [
    "menu Enter on a payment asks for an intent",
    {
      setup: "menu",
      keys: ["ARROWDOWN", "ARROWDOWN", "ARROWDOWN", "ARROWDOWN", "ENTER"],
      view: "transit",
      sent: [["calvorn:payment.init", { target_id: DEVICE, item_id: "coffee" }]],
    },
  ],
  [
    "menu Enter on a request hails",
    {
      setup: "menu",
      keys: ["ARROWUP", "ARROWUP", "ARROWUP", "ARROWUP", "ARROWUP", "ENTER"],
      view: "transit",
      sent: [["calvorn:request", { target_device_id: DEVICE, kind: "chat" }]],
    },
  ],
  [
    "menu Enter on INFO with details shows them",
    {
      setup: "feedback",
      keys: [],
      view: "feedback",
      check: () => expect(display().feedback).toEqual(["LINE 1", "LINE 2"]),
    },
  ],
  [
    "menu Enter on INFO without details executes it",
    {
      setup: "menu",
      keys: ["ARROWUP", "ARROWUP", "ARROWUP", "ENTER"],
      view: "transit",
      sent: [["calvorn:exec", { target_id: DEVICE, item_id: "ping" }]],
    },
  ],
  [
    "menu Enter on a payment kind without PAYMENT is unsupported",
    {
      setup: "menu",
      keys: ["ARROWUP", "ARROWUP", "ENTER"],
      view: "feedback",
      check: () => expect(display().feedback).toEqual(["[ERR] UNSUPPORTED ITEM"]),
    },
  ],
  [
    "number input keeps 123 of 1234 with the error sound",
    {
      setup: "number",
      keys: [
        ["1", "1"],
        ["2", "2"],
        ["3", "3"],
        ["4", "4"],
      ],
      view: "input",
      sounds: ["navigate", "navigate", "navigate", "error"],
      check: () => expect(display().inputDraft).toBe("123"),
    },
  ],
  [
    "number input refuses a minus after a digit",
    {
      setup: "number",
      keys: [
        ["1", "1"],
        ["-", "-"],
      ],
      view: "input",
      sounds: ["navigate", "error"],
      check: () => expect(display().inputDraft).toBe("1"),
    },
  ],
  [
    "number input takes 1.5 character by character",
    {
      setup: "number",
      keys: [
        ["1", "1"],
        [".", "."],
        ["5", "5"],
      ],
      view: "input",
      check: () => expect(display().inputDraft).toBe("1.5"),
    },
  ],
  [
    "number input ignores letters",
    {
      setup: "number",
      keys: [["X", "x"]],
      view: "input",
      sounds: [],
      check: () => expect(display().inputDraft).toBe(""),
    },
  ],
  [
    "number input Enter sends the number",
    {
      setup: "number",
      keys: [["4", "4"], ["2", "2"], "ENTER"],
      view: "transit",
      sent: [["calvorn:exec", { target_id: DEVICE, item_id: "code", value: 42 }]],
      check: () => expect(display().transit?.operation).toBe("REQUEST // INPUT"),
    },
  ],
  [
    "input Enter with an invalid draft does nothing",
    { setup: "number", keys: ["ENTER"], view: "input", sent: [] },
  ],
  [
    "input Backspace removes the last character",
    {
      setup: "text",
      keys: [["A", "a"], ["B", "b"], "BACKSPACE"],
      view: "input",
      check: () => expect(display().inputDraft).toBe("a"),
    },
  ],
  ["input Left returns to the menu", { setup: "text", keys: ["ARROWLEFT"], view: "menu" }],
  [
    "toggle starts at the current value and Down turns it off",
    {
      setup: "toggle",
      keys: ["ARROWDOWN", "ENTER"],
      view: "transit",
      sounds: ["toggle", "select"],
      sent: [["calvorn:exec", { target_id: DEVICE, item_id: "flood", value: false }]],
    },
  ],
  [
    "request Enter sends decline when Up was never pressed",
    {
      setup: "request",
      keys: ["ENTER"],
      view: "transit",
      sent: [["calvorn:request.respond", { request_id: "in-1", accepted: false }]],
      check: () => expect(display().transit?.operation).toBe("RESPONSE // APPROVAL"),
    },
  ],
  [
    "request Up then Enter accepts",
    {
      setup: "request",
      keys: ["ARROWUP", "ENTER"],
      view: "transit",
      sent: [["calvorn:request.respond", { request_id: "in-1", accepted: true }]],
    },
  ],
  [
    "request Left always declines",
    {
      setup: "request",
      keys: ["ARROWUP", "ARROWLEFT"],
      view: "transit",
      sent: [["calvorn:request.respond", { request_id: "in-1", accepted: false }]],
      check: () => expect(display().transit?.operation).toBe("RESPONSE // DECLINE"),
    },
  ],
  [
    "feedback Enter returns to the menu",
    {
      setup: "feedback",
      keys: ["ENTER"],
      view: "menu",
      check: () => expect(display().feedback).toEqual([]),
    },
  ],
  [
    "transit takes no keys",
    {
      setup: "menu",
      keys: ["ENTER", "ARROWLEFT", "ENTER"],
      view: "transit",
      sent: [["calvorn:exec", { target_id: DEVICE, item_id: "open" }]],
    },
  ],
];

describe("CalvornKeys", () => {
  it.each(table)("%s", (_, row) => {
    setups[row.setup]?.();
    f.sent();
    f.sounds.played.length = 0;
    for (const key of row.keys) press(key);
    expect(display().view).toBe(row.view);
    if (row.sent !== undefined) expect(f.sent()).toEqual(row.sent);
    if (row.sounds !== undefined) expect(f.sounds.played).toEqual(row.sounds);
    row.check?.();
  });

  it("text input ignores the 19th character silently", () => {
    setups.text?.();
    for (let i = 0; i < 19; i += 1) f.press("A", { key: "a" });
    expect(display().inputDraft).toBe("a".repeat(18));
    expect(f.sounds.played.filter((cue) => cue === "error")).toEqual([]);
  });

  it("a held Enter never sends a second request", () => {
    setups.roster?.();
    f.press("ENTER");
    f.press("ENTER", { repeat: true });
    f.socket.receive("calvorn:menu", {
      target_id: DEVICE,
      menu: { protocolVersion: 1, menuVersion: "1", device: { id: DEVICE, name: "G" }, items: [] },
    });
    f.press("ENTER", { repeat: true });
    expect(f.sent()).toEqual([["calvorn:menu.get", { target_id: DEVICE }]]);
  });

  it("with the focus in a field takes Escape, Backspace, Left and Tab, and leaves other keys to it", () => {
    setups.menu?.();
    const focused: string[] = [];
    f.network.calvornMenuRef.current = { focus: () => focused.push("terminal") };
    const typed = f.press("Q", { key: "q", editable: true });
    expect(typed.defaultPrevented).toBe(false);
    expect(f.press("ESCAPE", { editable: true }).defaultPrevented).toBe(true);
    expect(f.press("BACKSPACE", { editable: true }).defaultPrevented).toBe(true);
    const enter = f.press("ENTER", { editable: true });
    expect([enter.defaultPrevented, display().pressedSoftKey, f.sent()]).toEqual([
      false,
      "enter",
      [],
    ]);
    f.press("TAB", { editable: true });
    expect(focused).toEqual(["terminal"]);
    f.press("ARROWLEFT", { editable: true });
    expect([display().view, display().pressedSoftKey]).toEqual(["roster", "back"]);
    f.network.releaseSoftKey();
    expect(display().pressedSoftKey).toBeNull();
  });
});
