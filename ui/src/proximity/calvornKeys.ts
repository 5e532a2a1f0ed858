// `CalvornKeys`: what a key does in the proximity terminal, by view. The
// terminal is driven from the keyboard only; keyboard routing hands it every
// key while it is shown and no badge is held.

import type { CalvornState } from "./calvornNetwork";
import { splitLines } from "./menu";
import type {
  CalvornDisplay,
  CalvornRequestEvent,
  CalvornSounds,
  CalvornTransit,
  CalvornView,
  CloudMenuItem,
} from "./types";

/** What the keys read of the network and do through it. */
export interface CalvornKeyContext {
  state: () => CalvornState;
  display: () => CalvornDisplay;
  cloudDeviceId: () => string;
  sounds: () => CalvornSounds;
  update: (patch: Partial<CalvornState>) => void;
  startRequest: (
    event: CalvornRequestEvent,
    payload: Readonly<Record<string, unknown>>,
    transit: CalvornTransit,
    returnView: CalvornView,
    targetId?: string,
    itemId?: string,
  ) => void;
  /** Left on the roster: hides the terminal and gives the scan key the focus. */
  closeTerminal: () => void;
  focusTerminal: () => void;
}

/** The parts of a key event the terminal reads. */
export type TerminalKeyEvent = Pick<
  KeyboardEvent,
  "key" | "repeat" | "ctrlKey" | "metaKey" | "altKey" | "preventDefault"
>;

const requestHeading = "CALVORN NETWORK // REQUEST";
const numberDraft = /^-?\d*(?:\.\d*)?$/;
const numberCharacters = /^[0-9.-]$/;

/** Moves a cursor one row, wrapping at both ends. */
function wrap(index: number, delta: number, count: number): number {
  return (((index + delta) % count) + count) % count;
}

function respond(context: CalvornKeyContext, accepted: boolean, operation: string): void {
  const incoming = context.state().incomingRequest;
  if (incoming === null) return;
  context.startRequest(
    "calvorn:request.respond",
    { request_id: incoming.id, accepted },
    { heading: requestHeading, operation },
    "request",
  );
}

function back(context: CalvornKeyContext): void {
  const state = context.state();
  switch (state.view) {
    case "request":
      if (state.incomingRequest !== null) respond(context, false, "RESPONSE // DECLINE");
      else context.update({ view: "menu", feedback: [] });
      return;
    case "roster":
      // The terminal cannot close over a held incoming request: it shows
      // that request again, where it can be answered.
      if (state.incomingRequest !== null) context.update({ view: "request" });
      else context.closeTerminal();
      return;
    case "menu":
      if (state.menuPath.length > 0)
        context.update({ menuPath: state.menuPath.slice(0, -1), cloudCursorIndex: 0 });
      else context.update({ view: "roster", pinned: null });
      return;
    case "feedback":
      context.update(leaveFeedback(state, "menu"));
      return;
    default:
      context.update({ view: "menu", feedback: [], pinned: null });
  }
}

/**
 * Leaving a result: to `view`, or back to an incoming request that is still
 * held, so that it is never left unanswerable behind another view.
 */
function leaveFeedback(state: CalvornState, view: CalvornView): Partial<CalvornState> {
  if (state.incomingRequest !== null) return { view: "request", feedback: [] };
  return { view, feedback: [], pinned: null };
}

function pinOf(state: CalvornState, item: CloudMenuItem) {
  return { pathIds: state.menuPath.map((step) => step.id), itemId: item.id };
}

function menuEnter(context: CalvornKeyContext): void {
  const state = context.state();
  const display = context.display();
  const item = display.activeItem;
  const deviceId = context.cloudDeviceId();
  if (item.id === "" || deviceId === "") return;
  context.sounds().playCalvornSelect();
  const name = display.cloudDeviceName;
  const kind = item.interaction?.kind;
  if (item.children !== undefined) {
    context.update({ menuPath: [...state.menuPath, item], cloudCursorIndex: 0 });
  } else if (item.rowLabel === "PAYMENT") {
    context.update({ paymentIntent: null, pinned: pinOf(state, item) });
    context.startRequest(
      "calvorn:payment.init",
      { target_id: deviceId, item_id: item.id },
      { heading: `${name} // PAYMENT`, operation: "REQUEST // PAY INTENT" },
      "menu",
      deviceId,
      item.id,
    );
  } else if (kind === "input" && item.interaction?.input !== undefined) {
    context.update({ inputDraft: "", view: "input", pinned: pinOf(state, item) });
  } else if (kind === "toggle") {
    context.update({
      toggleDraft: item.interaction?.currentValue ?? false,
      view: "toggle",
      pinned: pinOf(state, item),
    });
  } else if (kind === "request") {
    const requestKind = item.interaction?.requestKind;
    context.startRequest(
      "calvorn:request",
      {
        target_device_id: deviceId,
        kind: requestKind === undefined || requestKind === "" ? "chat" : requestKind,
      },
      { heading: `${name} // REQUEST`, operation: "REQUEST // HAIL" },
      "menu",
      deviceId,
      item.id,
    );
  } else if (item.rowLabel === "INFO" && item.details !== undefined) {
    context.update({ feedback: splitLines(item.details), view: "feedback" });
  } else if (kind === "action" || kind === "info") {
    context.startRequest(
      "calvorn:exec",
      { target_id: deviceId, item_id: item.id },
      { heading: `${name} // ${item.label}`, operation: "REQUEST // EXECUTION" },
      "menu",
      deviceId,
      item.id,
    );
  } else {
    context.update({ feedback: ["[ERR] UNSUPPORTED ITEM"], view: "feedback" });
  }
}

function inputKey(context: CalvornKeyContext, event: TerminalKeyEvent, name: string): void {
  const state = context.state();
  const display = context.display();
  const sounds = context.sounds();
  if (name === "BACKSPACE") {
    if (state.inputDraft === "") return;
    sounds.playCalvornNavigate();
    context.update({ inputDraft: state.inputDraft.slice(0, -1) });
    return;
  }
  if (event.repeat) return;
  if (name === "ENTER") {
    const active = display.activeInput;
    if (!display.inputIsValid || active === null) return;
    sounds.playCalvornSelect();
    const deviceId = context.cloudDeviceId();
    const item = display.activeItem;
    const value = active.input.mode === "number" ? Number(state.inputDraft) : state.inputDraft;
    context.startRequest(
      "calvorn:exec",
      { target_id: deviceId, item_id: item.id, value },
      { heading: `${display.cloudDeviceName} // ${item.label}`, operation: "REQUEST // INPUT" },
      "input",
      deviceId,
      item.id,
    );
    return;
  }
  const active = display.activeInput;
  if ([...event.key].length !== 1 || event.ctrlKey || event.metaKey || event.altKey) return;
  if (active === null) return;
  if (active.input.mode === "number") {
    if (!numberCharacters.test(event.key)) return;
    const next = state.inputDraft + event.key;
    if (next.length <= active.maxLength && numberDraft.test(next)) {
      sounds.playCalvornNavigate();
      context.update({ inputDraft: next });
    } else {
      sounds.playCalvornError();
    }
    return;
  }
  if (active.input.mode === "text" && state.inputDraft.length < active.maxLength) {
    sounds.playCalvornNavigate();
    context.update({ inputDraft: state.inputDraft + event.key });
  }
}

function viewKey(context: CalvornKeyContext, event: TerminalKeyEvent, name: string): void {
  const state = context.state();
  const sounds = context.sounds();
  if (state.view === "input") {
    inputKey(context, event, name);
    return;
  }
  if (event.repeat) return;
  const up = name === "ARROWUP";
  const down = name === "ARROWDOWN";
  switch (state.view) {
    case "request":
      if (up || down) {
        sounds.playCalvornToggle();
        context.update({ incomingRequestAccepted: up });
      } else if (name === "ENTER" && state.incomingRequest !== null) {
        sounds.playCalvornSelect();
        respond(context, state.incomingRequestAccepted, "RESPONSE // APPROVAL");
      }
      return;
    case "menu": {
      const count = context.display().visibleItems.length;
      if ((up || down) && count > 0) {
        sounds.playCalvornNavigate();
        context.update({ cloudCursorIndex: wrap(state.cloudCursorIndex, up ? -1 : 1, count) });
      } else if (name === "ENTER") {
        menuEnter(context);
      }
      return;
    }
    case "toggle":
      if (up || down) {
        sounds.playCalvornToggle();
        context.update({ toggleDraft: up });
      } else if (name === "ENTER") {
        sounds.playCalvornSelect();
        const display = context.display();
        const deviceId = context.cloudDeviceId();
        const item = display.activeItem;
        context.startRequest(
          "calvorn:exec",
          { target_id: deviceId, item_id: item.id, value: state.toggleDraft },
          {
            heading: `${display.cloudDeviceName} // ${item.label}`,
            operation: "REQUEST // TOGGLE",
          },
          "toggle",
          deviceId,
          item.id,
        );
      }
      return;
    case "payment": {
      const intent = state.paymentIntent;
      if (name !== "ENTER" || intent === null) return;
      sounds.playCalvornSelect();
      const display = context.display();
      const deviceId = context.cloudDeviceId();
      context.startRequest(
        "calvorn:payment.claim",
        { payment_intent_id: intent.id, target_id: deviceId },
        { heading: `${display.cloudDeviceName} // PAYMENT`, operation: "CHECK // PAYMENT" },
        "payment",
        deviceId,
        display.activeItem.id,
      );
      return;
    }
    case "feedback":
      if (name !== "ENTER") return;
      sounds.playCalvornSelect();
      context.update(leaveFeedback(state, state.menu !== null ? "menu" : "roster"));
      return;
    case "roster": {
      const count = state.devices.length;
      if ((up || down) && count > 0) {
        sounds.playCalvornNavigate();
        context.update({ cursorIndex: wrap(state.cursorIndex, up ? -1 : 1, count) });
        return;
      }
      const device = state.devices[state.cursorIndex];
      if (name !== "ENTER" || device === undefined) return;
      sounds.playCalvornSelect();
      // Selected at once, so that the answering menu is accepted.
      context.update({
        selectedDeviceId: device.id,
        menu: null,
        menuPath: [],
        cloudCursorIndex: 0,
        feedback: [],
        pinned: null,
      });
      context.startRequest(
        "calvorn:menu.get",
        { target_id: device.id },
        { heading: `${device.id} // CLOUD`, operation: "REQUEST // CLOUD MENU" },
        "roster",
        device.id,
      );
      return;
    }
    case "transit":
      return;
  }
}

/** `CalvornKeys`: one key pressed while the terminal is shown. */
export function calvornKeyDown(
  event: TerminalKeyEvent,
  name: string,
  editable: boolean,
  context: CalvornKeyContext,
): void {
  const state = context.state();
  if (name === "ESCAPE" || (name === "BACKSPACE" && state.view !== "input")) {
    event.preventDefault();
    return;
  }
  context.update({ activity: state.activity + 1 });
  if (state.view === "transit") {
    event.preventDefault();
    return;
  }
  if (name === "ARROWLEFT") {
    event.preventDefault();
    context.update({ pressedSoftKey: "back" });
    if (event.repeat) return;
    context.sounds().playCalvornBack();
    back(context);
    return;
  }
  if (name === "ENTER") context.update({ pressedSoftKey: "enter" });
  if (name === "TAB") {
    event.preventDefault();
    context.focusTerminal();
  }
  if (editable) return;
  event.preventDefault();
  viewKey(context, event, name);
}
