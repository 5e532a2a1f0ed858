// Test doubles for the proximity network's tests: a network on a connected
// fake socket behind a gate, sounds and log lines that are only recorded, and
// animation frames that run when the test says. Only test files import this
// module.

import { afterEach, beforeEach, vi } from "vitest";
import { EmitGate } from "../link";
import { FakeSocket } from "../link/testSupport";
import { CalvornNetwork } from "./calvornNetwork";
import type { CalvornSounds, CloudMenuItem } from "./types";

export const DEVICE = "CLV-1";

export function recordedSounds(): CalvornSounds & { played: string[] } {
  const played: string[] = [];
  const cue = (name: string) => () => void played.push(name);
  return {
    played,
    playClick: cue("click"),
    playCalvornNavigate: cue("navigate"),
    playCalvornSelect: cue("select"),
    playCalvornBack: cue("back"),
    playCalvornToggle: cue("toggle"),
    playCalvornError: cue("error"),
  };
}

/**
 * Gives the calling suite a fresh `networkOnSocket()` under fake timers before
 * each of its tests, and disposes of it after.
 */
export function networkForEachTest(use: (fixture: NetworkFixture) => void): void {
  let fixture: NetworkFixture | undefined;
  beforeEach(() => {
    vi.useFakeTimers();
    fixture = networkOnSocket();
    use(fixture);
  });
  afterEach(() => {
    fixture?.network.dispose();
    vi.useRealTimers();
  });
}

/** A network bound to a connected socket, available for scans, with the gate open. */
export function networkOnSocket() {
  const socket = new FakeSocket();
  socket.connected = true;
  const gate = { pass: true };
  new EmitGate(socket, () => gate.pass);
  const socketRef = { current: socket as FakeSocket | null };
  const feedPausedRef = { current: false };
  const logs: string[] = [];
  const sounds = recordedSounds();
  const frames: (() => void)[] = [];
  const network = new CalvornNetwork({
    socketRef,
    feedPausedRef,
    pushLog: (line) => logs.push(line),
    sounds,
    nextFrame: (callback) => {
      frames.push(callback);
      return () => frames.splice(frames.indexOf(callback), 1);
    },
  });
  network.setAvailability(true, false);
  let stale = false;
  network.attachCalvorn(socket, () => stale);
  return {
    network,
    socket,
    gate,
    socketRef,
    feedPausedRef,
    logs,
    sounds,
    frames,
    discard: () => {
      stale = true;
    },
    /** Events sent since the last call, as [event, payload]. */
    sent: () => socket.sent.splice(0).map((entry) => [entry.event, entry.args[0]] as const),
    /** Presses a key: `name` as keyboard routing names it, `key` as the event's value. */
    press(name: string, options: { key?: string; repeat?: boolean; editable?: boolean } = {}) {
      const event = {
        key: options.key ?? name,
        repeat: options.repeat ?? false,
        ctrlKey: false,
        metaKey: false,
        altKey: false,
        defaultPrevented: false,
        preventDefault() {
          this.defaultPrevented = true;
        },
      };
      network.handleKeyDown(event as unknown as KeyboardEvent, name, options.editable ?? false);
      return event;
    },
  };
}

export type NetworkFixture = ReturnType<typeof networkOnSocket>;

/** A menu document for `DEVICE` with `items`. */
export function menuOf(items: readonly CloudMenuItem[] | unknown[], deviceId = DEVICE) {
  return { protocolVersion: 1, menuVersion: "1", device: { id: deviceId, name: "GATE" }, items };
}

export const sampleItems: CloudMenuItem[] = [
  { id: "open", label: "OPEN", rowLabel: "EXECUTION", interaction: { kind: "action" } },
  {
    id: "flood",
    label: "FLOOD",
    rowLabel: "TOGGLE",
    interaction: { kind: "toggle", currentValue: true },
  },
  {
    id: "code",
    label: "CODE",
    rowLabel: null,
    interaction: {
      kind: "input",
      input: { mode: "number", minValue: 0, maxValue: 999, maxLength: 3, prompt: ["CODE?"] },
    },
  },
  {
    id: "name",
    label: "NAME",
    rowLabel: null,
    interaction: { kind: "input", input: { mode: "text", prompt: [] } },
  },
  { id: "coffee", label: "COFFEE", rowLabel: "PAYMENT", interaction: { kind: "payment" } },
  { id: "hail", label: "HAIL", rowLabel: "REQUEST", interaction: { kind: "request" } },
  { id: "about", label: "ABOUT", rowLabel: "INFO", details: "LINE 1\r\nLINE 2" },
  { id: "ping", label: "PING", rowLabel: "INFO", interaction: { kind: "info" } },
  { id: "odd", label: "ODD", rowLabel: null, interaction: { kind: "payment" } },
  { id: "sub", label: "SUB", rowLabel: null, children: [] },
];

/** Scans, receives a roster of `DEVICE` and opens its menu of `items`. */
export function openMenu(fixture: NetworkFixture, items: readonly unknown[] = sampleItems) {
  fixture.network.triggerBleScan();
  fixture.socket.receive("ble_roster", [{ id: DEVICE, name: "GATE", rssi: -50 }]);
  fixture.press("ENTER");
  fixture.socket.receive("calvorn:menu", { target_id: DEVICE, menu: menuOf(items as unknown[]) });
  fixture.sent();
  fixture.sounds.played.length = 0;
}

/** Moves the menu cursor down to the item `id` of the shown level. */
export function cursorTo(fixture: NetworkFixture, id: string) {
  const items = fixture.network.getSnapshot().display.visibleItems;
  for (let step = 0; step < items.length; step += 1) {
    if (fixture.network.getSnapshot().display.activeItem.id === id) {
      fixture.sounds.played.length = 0;
      return;
    }
    fixture.press("ARROWDOWN");
  }
  throw new Error(`no item ${id}`);
}

/**
 * Opens the menu, asks for the paid item's intent and answers with
 * `intent` as the payment intent (whatever it holds). Returns what the
 * network sent for it.
 */
export function payFor(fixture: NetworkFixture, intent: unknown) {
  openMenu(fixture);
  cursorTo(fixture, "coffee");
  fixture.press("ENTER");
  const sent = fixture.sent();
  fixture.socket.receive("calvorn:payment.ready", {
    target_id: DEVICE,
    item_id: "coffee",
    payment_intent: intent,
  });
  return sent;
}
