import { describe, expect, it, vi } from "vitest";
import { idleCloseMs, requestTimeoutMs, scanWindowMs } from "./calvornNetwork";
import {
  cursorTo,
  DEVICE,
  menuOf,
  networkForEachTest,
  openMenu,
  payFor,
  sampleItems,
} from "./testSupport";
import type { NetworkFixture } from "./testSupport";

let f: NetworkFixture;
const display = () => f.network.getSnapshot().display;

networkForEachTest((made) => (f = made));

describe("scan and roster", () => {
  it("scans once, shows the roster that comes, and drops entries without an id", () => {
    f.network.triggerBleScan();
    f.network.triggerBleScan();
    expect(f.sent()).toEqual([["control_command", { type: "system", action: "ble_scan" }]]);
    expect(f.network.getSnapshot().isCalvornScanning).toBe(true);
    expect(f.sounds.played).toEqual(["click"]);
    f.socket.receive("ble_roster", [{ id: "A", rssi: -50 }, { name: "NO ID" }]);
    expect(f.network.getSnapshot()).toMatchObject({
      isCalvornScanning: false,
      showBleDevices: true,
    });
    expect(display().devices.map((d) => d.id)).toEqual(["A"]);
  });

  it("ends a scan that the gate dropped after 8 s with an empty roster", () => {
    f.gate.pass = false;
    f.network.triggerBleScan();
    expect(f.sent()).toEqual([]);
    vi.advanceTimersByTime(scanWindowMs - 1);
    expect(f.network.getSnapshot().showBleDevices).toBe(false);
    vi.advanceTimersByTime(1);
    expect(f.network.getSnapshot()).toMatchObject({
      isCalvornScanning: false,
      showBleDevices: true,
    });
    expect(display().devices).toEqual([]);
  });

  it("does not scan without the robot, in stand-by or offline", () => {
    f.network.setAvailability(false, false);
    f.network.triggerBleScan();
    f.network.setAvailability(true, true);
    f.network.triggerBleScan();
    f.network.setAvailability(true, false);
    f.socket.connected = false;
    f.network.triggerBleScan();
    expect(f.sent()).toEqual([]);
  });

  it("ignores a roster in stand-by and on a discarded socket", () => {
    f.feedPausedRef.current = true;
    f.socket.receive("ble_roster", [{ id: "A" }]);
    f.feedPausedRef.current = false;
    f.discard();
    f.socket.receive("ble_roster", [{ id: "A" }]);
    expect(f.network.getSnapshot().showBleDevices).toBe(false);
  });

  it("returns to the roster, even from the payment view, when the selected device leaves it", () => {
    payFor(f, { id: "pi", amountCents: 250, qrPayload: "pay" });
    expect(display().view).toBe("payment");
    f.socket.receive("ble_roster", [{ id: "OTHER" }]);
    expect(display()).toMatchObject({
      view: "roster",
      selectedDeviceId: null,
      paymentIntent: null,
    });
  });
});

describe("the one outstanding request", () => {
  it("times out after 10 s, also when the gate dropped it, and a late answer is ignored", () => {
    f.network.triggerBleScan();
    f.socket.receive("ble_roster", [{ id: DEVICE }]);
    f.gate.pass = false;
    f.press("ENTER");
    expect(display().view).toBe("transit");
    vi.advanceTimersByTime(requestTimeoutMs);
    expect(display()).toMatchObject({ view: "feedback", feedback: ["[ERR] LINK TIMEOUT"] });
    // A late menu for the selected device still replaces the menu; the view stays.
    f.socket.receive("calvorn:menu", { target_id: DEVICE, menu: menuOf(sampleItems) });
    expect(display().view).toBe("feedback");
    expect(display().visibleItems).toHaveLength(sampleItems.length);
  });

  it("shows LINK OFFLINE without a connected socket and sends nothing", () => {
    f.network.triggerBleScan();
    f.socket.receive("ble_roster", [{ id: DEVICE }]);
    f.sent();
    f.socket.connected = false;
    f.press("ENTER");
    expect(f.sent()).toEqual([]);
    expect(display()).toMatchObject({ view: "feedback", feedback: ["[ERR] LINK OFFLINE"] });
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    ["a result with lines", { success: true, lines: ["DONE", 4, "OK"] }, ["DONE", "OK"]],
    ["a success without lines", { success: true }, ["[OK] EXECUTED"]],
    ["a failure without lines", { success: false, lines: [] }, ["[ERR] EXECUTION FAILED"]],
  ])("finishes an execution with %s", (_, answer, feedback) => {
    openMenu(f);
    f.press("ENTER");
    expect(f.sent()).toEqual([["calvorn:exec", { target_id: DEVICE, item_id: "open" }]]);
    f.socket.receive("calvorn:result", { target_id: DEVICE, item_id: "other", success: true });
    expect(display().view).toBe("transit");
    f.socket.receive("calvorn:result", { target_id: DEVICE, item_id: "open", ...answer });
    expect(display()).toMatchObject({ view: "feedback", feedback });
    // A success asks for the menu again, without a transit.
    const again = answer.success === true ? [["calvorn:menu.get", { target_id: DEVICE }]] : [];
    expect(f.sent()).toEqual(again);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["with a code", { code: "BUSY" }, "[ERR] BUSY"],
    ["without a code", {}, "[ERR] REQUEST FAILED"],
    ["for this target", { target_id: DEVICE, code: "X" }, "[ERR] X"],
  ])("finishes on a hub error %s", (_, error, line) => {
    openMenu(f);
    f.press("ENTER");
    f.socket.receive("calvorn:error", error);
    expect(display()).toMatchObject({ view: "feedback", feedback: [line] });
  });

  it("ignores an error that names another target", () => {
    openMenu(f);
    f.press("ENTER");
    f.socket.receive("calvorn:error", { target_id: "CLV-9", code: "X" });
    expect(display().view).toBe("transit");
  });

  it("shows a payment and confirms only a claimed one", () => {
    const intent = { id: "pi-1", amountCents: 250, qrPayload: "calvorn-pay:1" };
    expect(payFor(f, intent)).toEqual([
      ["calvorn:payment.init", { target_id: DEVICE, item_id: "coffee" }],
    ]);
    expect(display().view).toBe("payment");
    expect(display().paymentQr?.size).toBeGreaterThan(20);
    f.press("ENTER");
    expect(f.sent()).toEqual([
      ["calvorn:payment.claim", { payment_intent_id: "pi-1", target_id: DEVICE }],
    ]);
    f.socket.receive("calvorn:payment.claimed", {
      payment_intent_id: "pi-0",
      success: true,
      state: "claimed",
    });
    expect(display().view).toBe("transit");
    f.socket.receive("calvorn:payment.claimed", {
      payment_intent_id: "pi-1",
      success: true,
      state: "open",
    });
    expect(display().feedback).toEqual(["[ERR] PAYMENT NOT CONFIRMED"]);
  });

  it("refuses an invalid payment intent", () => {
    payFor(f, { id: "", amountCents: 250, qrPayload: "x" });
    expect(display().feedback).toEqual(["[ERR] INVALID PAYMENT INTENT"]);
  });

  it("says so when the QR payload is too long for a code", () => {
    payFor(f, { id: "pi", amountCents: 1, qrPayload: "x".repeat(5000) });
    expect(display()).toMatchObject({ view: "payment", paymentQr: null });
  });

  it("sends a hail and shows its resolution whatever view is shown", () => {
    openMenu(f);
    cursorTo(f, "hail");
    f.press("ENTER");
    expect(f.sent()).toEqual([["calvorn:request", { target_device_id: DEVICE, kind: "chat" }]]);
    f.socket.receive("calvorn:request.sent", { target_device_id: DEVICE, request_id: "rq-1" });
    expect(display().feedback).toEqual(["REQUEST // SENT", "AWAITING RESPONSE"]);
    f.press("ENTER");
    expect(display().view).toBe("menu");
    f.socket.receive("calvorn:request.resolved", { request_id: "rq-2", accepted: true });
    expect(display().view).toBe("menu");
    f.socket.receive("calvorn:request.resolved", { request_id: "rq-1", accepted: true });
    expect(display()).toMatchObject({ view: "feedback", feedback: ["REQUEST // ACCEPTED"] });
  });
});

describe("incoming requests", () => {
  it("interrupts a transit, and after the ack returns to the view the request was sent from", () => {
    openMenu(f);
    cursorTo(f, "code");
    f.press("ENTER");
    f.press("5", { key: "5" });
    f.press("ENTER");
    expect(display().view).toBe("transit");
    f.socket.receive("calvorn:request.incoming", {
      request_id: "in-1",
      sender_device_id: "CLV-7",
      kind: "chat",
    });
    expect(display()).toMatchObject({ view: "request", incomingRequestAccepted: false });
    // The interrupted execution is dropped: its answer is ignored.
    f.socket.receive("calvorn:result", { target_id: DEVICE, item_id: "code", success: true });
    expect(display().view).toBe("request");
    f.sent();
    f.press("ENTER");
    expect(f.sent()).toEqual([
      ["calvorn:request.respond", { request_id: "in-1", accepted: false }],
    ]);
    f.socket.receive("calvorn:request.ack", { request_id: "in-1", status: "declined" });
    expect(display()).toMatchObject({ view: "input", incomingRequest: null });
  });

  it.each([
    ["no request id", { sender_device_id: "S", kind: "chat" }],
    ["no sender", { request_id: "R", kind: "chat" }],
    ["another kind", { request_id: "R", sender_device_id: "S", kind: "file" }],
  ])("ignores one with %s", (_, payload) => {
    f.socket.receive("calvorn:request.incoming", payload);
    expect(display().incomingRequest).toBeNull();
  });

  it("logs a failed answer and shows the request again", () => {
    f.socket.receive("calvorn:request.incoming", {
      request_id: "in-1",
      sender_device_id: "S",
      kind: "chat",
    });
    f.press("ARROWUP");
    f.press("ENTER");
    f.socket.receive("calvorn:error", { code: "GONE" });
    expect(f.logs).toEqual(["CALVORN // REQUEST RESPONSE FAILED // GONE"]);
    expect(display()).toMatchObject({ view: "request", incomingRequestAccepted: true });
  });

  it("leads back to a held request from the feedback and the roster after a time-out", () => {
    f.socket.receive("calvorn:request.incoming", {
      request_id: "in-1",
      sender_device_id: "S",
      kind: "chat",
    });
    f.press("ENTER");
    vi.advanceTimersByTime(requestTimeoutMs);
    expect(display()).toMatchObject({ view: "feedback", feedback: ["[ERR] LINK TIMEOUT"] });
    f.press("ENTER");
    expect(display().view).toBe("request");
    f.network.resetLinkState();
    expect(display().view).toBe("roster");
    f.press("ARROWLEFT");
    expect(display().view).toBe("request");
  });
});

describe("menu refreshes", () => {
  const intent = { id: "pi-1", amountCents: 250, qrPayload: "pay" };
  const renamed = sampleItems.map((item) => ({ ...item, label: `${item.label}!` }));

  it("keeps the entry on its item when a pushed menu reorders the items", () => {
    openMenu(f);
    cursorTo(f, "code");
    f.press("ENTER");
    f.socket.receive("calvorn:menu.updated", {
      target_id: DEVICE,
      menu: menuOf([...renamed].reverse()),
    });
    expect(display()).toMatchObject({ view: "input" });
    expect(display().activeItem).toMatchObject({ id: "code", label: "CODE!" });
    f.press("7", { key: "7" });
    f.press("ENTER");
    expect(f.sent()).toEqual([["calvorn:exec", { target_id: DEVICE, item_id: "code", value: 7 }]]);
  });

  it("finds an item in a submenu again by its path", () => {
    const items = [{ id: "dir", label: "DIR", rowLabel: null, children: sampleItems }];
    openMenu(f, items);
    f.press("ENTER");
    cursorTo(f, "flood");
    f.press("ENTER");
    expect(display().view).toBe("toggle");
    const moved = [
      { id: "new", label: "NEW", rowLabel: null, children: [] },
      { ...items[0], children: renamed },
    ];
    f.socket.receive("calvorn:menu.updated", { target_id: DEVICE, menu: menuOf(moved) });
    expect(display().menuPath.map((item) => item.id)).toEqual(["dir"]);
    expect(display().activeItem.id).toBe("flood");
  });

  it("goes back to the menu when the edited item has gone", () => {
    openMenu(f);
    cursorTo(f, "flood");
    f.press("ENTER");
    f.socket.receive("calvorn:menu.updated", {
      target_id: DEVICE,
      menu: menuOf(sampleItems.filter((i) => i.id !== "flood")),
    });
    expect(display()).toMatchObject({ view: "menu", cloudCursorIndex: 0 });
    f.press("ENTER");
    expect(f.sent()).toEqual([["calvorn:exec", { target_id: DEVICE, item_id: "open" }]]);
  });

  it("ignores an invalid pushed menu and keeps a payment claim in flight", () => {
    payFor(f, intent);
    f.press("ENTER");
    f.socket.receive("calvorn:menu.updated", { target_id: DEVICE, menu: { protocolVersion: 9 } });
    expect(display().view).toBe("transit");
    expect(display().visibleItems).toHaveLength(sampleItems.length);
    f.socket.receive("calvorn:payment.claimed", {
      payment_intent_id: "pi-1",
      success: true,
      state: "claimed",
    });
    expect(display().feedback).toEqual(["[OK] PAYMENT CONFIRMED", "MENU // REFRESHING"]);
  });

  it("fails the menu request with an invalid menu for it, and ignores menus of other devices", () => {
    f.network.triggerBleScan();
    f.socket.receive("ble_roster", [{ id: DEVICE }, { id: "CLV-2" }]);
    f.press("ENTER");
    f.socket.receive("calvorn:menu", { target_id: "CLV-2", menu: menuOf([], "CLV-2") });
    expect(display().view).toBe("transit");
    f.socket.receive("calvorn:menu", { target_id: DEVICE, menu: menuOf([], "CLV-2") });
    expect(display()).toMatchObject({ view: "feedback", feedback: ["[ERR] INVALID CLOUD MENU"] });
  });
});

describe("idle close, resets and timers", () => {
  it("closes the terminal after 30 s without a key, and each key starts the period again", () => {
    openMenu(f);
    vi.advanceTimersByTime(idleCloseMs - 1);
    f.press("ARROWDOWN");
    vi.advanceTimersByTime(idleCloseMs - 1);
    expect(f.network.getSnapshot().showBleDevices).toBe(true);
    // Escape does not count as activity.
    f.press("ESCAPE");
    vi.advanceTimersByTime(1);
    expect(f.network.getSnapshot().showBleDevices).toBe(false);
    expect(display()).toMatchObject({
      view: "roster",
      selectedDeviceId: null,
      cloudCursorIndex: 0,
    });
    const focused: string[] = [];
    f.network.calvornScanButtonRef.current = { focus: () => focused.push("scan") };
    for (const frame of f.frames.splice(0)) frame();
    expect(focused).toEqual(["scan"]);
  });

  it("does not close while an incoming request is shown", () => {
    f.socket.receive("calvorn:request.incoming", {
      request_id: "in",
      sender_device_id: "S",
      kind: "chat",
    });
    vi.advanceTimersByTime(idleCloseMs * 2);
    expect(display().view).toBe("request");
  });

  it("stand-by forgets the roster and drops the request", () => {
    openMenu(f);
    f.press("ENTER");
    f.network.resetForStandby();
    expect(f.network.getSnapshot()).toMatchObject({
      showBleDevices: false,
      isCalvornScanning: false,
    });
    expect(display()).toMatchObject({ devices: [], view: "roster", feedback: [] });
    vi.advanceTimersByTime(requestTimeoutMs);
    expect(display().feedback).toEqual([]);
  });

  it("clears the request time-out and the idle close when disposed", () => {
    openMenu(f);
    f.press("ENTER");
    expect(vi.getTimerCount()).toBe(2);
    f.network.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("clears the scan window when disposed", () => {
    f.network.triggerBleScan();
    expect(vi.getTimerCount()).toBe(1);
    f.network.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });
});
