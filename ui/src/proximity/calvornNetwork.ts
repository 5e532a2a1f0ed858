// The proximity network of one control screen: the roster of nearby devices
// that the robot scanned, the selected device's cloud menu, the terminal's
// view and drafts, the payment intent, the one outstanding request and an
// incoming chat request. A plain class apart from React: the hub's answers
// arrive through `attachCalvorn`, the keys through `handleKeyDown`, and the
// hook `useCalvornNetwork` renders its snapshot.

import type { LinkSocket } from "../link";
import { bindCalvornEvents } from "./bindCalvornEvents";
import { calvornKeyDown, type CalvornKeyContext } from "./calvornKeys";
import {
  cutText,
  maxDeviceIdLength,
  maxIdentifierLength,
  maxLabelLength,
  maxLineLength,
  maxShownLines,
  shownLines,
  type NoteLimit,
} from "./hubLimits";
import {
  activeInputOf,
  cloudDeviceNameOf,
  emptyItem,
  isDraftValid,
  readCloudMenu,
  readPaymentIntent,
  readRoster,
  resolveItem,
  visibleItemsOf,
} from "./menu";
import { paymentQrOf } from "./qr";
import type {
  BleDevice,
  CalvornDisplay,
  CalvornRequestEvent,
  CalvornSounds,
  CalvornTransit,
  CalvornView,
  CloudMenu,
  CloudMenuItem,
  IncomingCalvornRequest,
  PaymentIntent,
  PendingCalvornRequest,
  QrMatrix,
  SoftKey,
} from "./types";

/** A scan that brings no roster ends after this long, showing an empty roster. */
export const scanWindowMs = 8_000;
/** A request without an answer fails after this long. */
export const requestTimeoutMs = 10_000;
/** The terminal closes after this long without a key. */
export const idleCloseMs = 30_000;

/**
 * An item being edited (entry, switch or payment), pinned by the ids of its
 * path and its own id, so that a refreshed menu finds the same item again.
 */
interface PinnedItem {
  pathIds: readonly string[];
  itemId: string;
}

/** The network's state as the terminal and the keys read it. */
export interface CalvornState {
  devices: readonly BleDevice[];
  isCalvornScanning: boolean;
  hasCalvornRoster: boolean;
  cursorIndex: number;
  selectedDeviceId: string | null;
  view: CalvornView;
  menu: CloudMenu | null;
  menuPath: readonly CloudMenuItem[];
  cloudCursorIndex: number;
  inputDraft: string;
  toggleDraft: boolean;
  paymentIntent: PaymentIntent | null;
  feedback: readonly string[];
  transit: CalvornTransit | null;
  pressedSoftKey: SoftKey | null;
  incomingRequest: IncomingCalvornRequest | null;
  incomingRequestAccepted: boolean;
  /** The view shown again once the incoming request is answered. */
  incomingReturnView: CalvornView;
  pinned: PinnedItem | null;
  /** Grows with every key the terminal counts; restarts the idle close. */
  activity: number;
}

/** What the console and the terminal render. */
export interface CalvornSnapshot {
  display: CalvornDisplay;
  showBleDevices: boolean;
  isCalvornScanning: boolean;
  canScanCalvorn: boolean;
}

const initialState: CalvornState = {
  devices: [],
  isCalvornScanning: false,
  hasCalvornRoster: false,
  cursorIndex: 0,
  selectedDeviceId: null,
  view: "roster",
  menu: null,
  menuPath: [],
  cloudCursorIndex: 0,
  inputDraft: "",
  toggleDraft: false,
  paymentIntent: null,
  feedback: [],
  transit: null,
  pressedSoftKey: null,
  incomingRequest: null,
  incomingRequestAccepted: false,
  incomingReturnView: "roster",
  pinned: null,
  activity: 0,
};

/** The views in which an item of the menu is being edited. */
const editingViews: ReadonlySet<CalvornView> = new Set(["input", "toggle", "payment"]);

type Timer = ReturnType<typeof setTimeout>;
type Fields = Readonly<Record<string, unknown>>;

function textOf(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** An identifier the hub sent, or null when it is missing, empty or longer than `limit`. */
function identifierOf(value: unknown, limit = maxIdentifierLength): string | null {
  const text = textOf(value);
  return text !== null && text.length <= limit ? text : null;
}

/** A focusable element, as a ref holds it. */
export interface FocusRef {
  current: { focus(options?: FocusOptions): void } | null;
}

export interface CalvornNetworkOptions {
  /** The link's current socket. */
  socketRef: { current: LinkSocket | null };
  /** Stand-by, read when an event arrives. */
  feedPausedRef: { current: boolean };
  pushLog: (message: string) => void;
  sounds: CalvornSounds;
  /** Runs a callback on the next animation frame; returns a cancel function. */
  nextFrame?: (callback: () => void) => () => void;
}

function animationFrame(callback: () => void): () => void {
  if (typeof requestAnimationFrame === "function") {
    const id = requestAnimationFrame(() => callback());
    return () => cancelAnimationFrame(id);
  }
  const timer = setTimeout(callback, 16);
  return () => clearTimeout(timer);
}

export class CalvornNetwork {
  /** The terminal element, focused when the terminal opens. */
  readonly calvornMenuRef: FocusRef = { current: null };
  /** The scan key, focused when the terminal closes. */
  readonly calvornScanButtonRef: FocusRef = { current: null };

  private state: CalvornState = initialState;
  private snapshot: CalvornSnapshot;
  private readonly listeners = new Set<() => void>();
  private pending: PendingCalvornRequest | null = null;
  private lastReturnView: CalvornView = "roster";
  private outgoingRequestId: string | null = null;
  private requestTimer: Timer | null = null;
  private scanTimer: Timer | null = null;
  private idleTimer: Timer | null = null;
  private idleActivity = -1;
  private cancelFrames: (() => void)[] = [];
  private targetAvailable = false;
  private isFeedPaused = false;
  private qrCache: { payload: string; matrix: QrMatrix | null } | null = null;
  /** The kinds of limits already logged on this connection. */
  private readonly notedLimits = new Set<string>();
  private readonly nextFrame: (callback: () => void) => () => void;

  constructor(private readonly options: CalvornNetworkOptions) {
    this.nextFrame = options.nextFrame ?? animationFrame;
    this.snapshot = this.buildSnapshot();
  }

  // React's external-store protocol.
  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  readonly getSnapshot = (): CalvornSnapshot => this.snapshot;

  /** The current state, for the keys and for tests. */
  get current(): CalvornState {
    return this.state;
  }

  /** The screen's availability: `canScanCalvorn` needs the robot available and stand-by off. */
  setAvailability(targetAvailable: boolean, isFeedPaused: boolean): void {
    if (targetAvailable === this.targetAvailable && isFeedPaused === this.isFeedPaused) return;
    this.targetAvailable = targetAvailable;
    this.isFeedPaused = isFeedPaused;
    this.publish();
  }

  get canScanCalvorn(): boolean {
    return this.targetAvailable && !this.isFeedPaused;
  }

  private get socket(): LinkSocket | null {
    return this.options.socketRef.current;
  }

  private showsTerminal(state: CalvornState): boolean {
    return state.incomingRequest !== null || (state.hasCalvornRoster && !state.isCalvornScanning);
  }

  /** Applies a change, keeps the idle close in step and tells the renderers. */
  private update(patch: Partial<CalvornState>): void {
    const before = this.state;
    let next: CalvornState = { ...before, ...patch };
    const wasShown = this.showsTerminal(before);
    const shown = this.showsTerminal(next);
    if (wasShown && !shown && next.pressedSoftKey !== null)
      next = { ...next, pressedSoftKey: null };
    this.state = next;
    if (!wasShown && shown)
      this.onFrame(() => this.calvornMenuRef.current?.focus({ preventScroll: true }));
    this.syncIdleClose(wasShown && before.incomingRequest === null);
    this.publish();
  }

  private publish(): void {
    this.snapshot = this.buildSnapshot();
    for (const listener of [...this.listeners]) listener();
  }

  private onFrame(callback: () => void): void {
    const cancel = this.nextFrame(() => {
      this.cancelFrames = this.cancelFrames.filter((entry) => entry !== cancel);
      callback();
    });
    this.cancelFrames.push(cancel);
  }

  /**
   * The idle close runs while the terminal is shown without an incoming
   * request; it starts again when it begins to run and on every counted key.
   */
  private syncIdleClose(wasRunning: boolean): void {
    const state = this.state;
    const running = this.showsTerminal(state) && state.incomingRequest === null;
    if (!running) {
      this.clearTimer("idleTimer");
      return;
    }
    if (wasRunning && this.idleTimer !== null && this.idleActivity === state.activity) return;
    this.clearTimer("idleTimer");
    this.idleActivity = state.activity;
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      this.idleClose();
    }, idleCloseMs);
  }

  private clearTimer(name: "idleTimer" | "scanTimer" | "requestTimer"): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
  }

  private idleClose(): void {
    this.cancelCalvornRequest();
    this.update({
      hasCalvornRoster: false,
      selectedDeviceId: null,
      menu: null,
      menuPath: [],
      paymentIntent: null,
      cursorIndex: 0,
      cloudCursorIndex: 0,
      inputDraft: "",
      feedback: [],
      view: "roster",
      pinned: null,
    });
    this.focusScanKey();
  }

  private focusScanKey(): void {
    this.onFrame(() => this.calvornScanButtonRef.current?.focus({ preventScroll: true }));
  }

  private buildSnapshot(): CalvornSnapshot {
    const state = this.state;
    const visibleItems = visibleItemsOf(state.menu, state.menuPath);
    const activeItem = visibleItems[state.cloudCursorIndex] ?? emptyItem;
    const activeInput = activeInputOf(activeItem);
    const selected = state.devices.find((device) => device.id === state.selectedDeviceId) ?? null;
    const display: CalvornDisplay = {
      view: state.view,
      devices: state.devices,
      cursorIndex: state.cursorIndex,
      selectedDeviceId: state.selectedDeviceId,
      pressedSoftKey: state.pressedSoftKey,
      incomingRequest: state.incomingRequest,
      incomingRequestAccepted: state.incomingRequestAccepted,
      transit: state.transit,
      cloudDeviceName: cloudDeviceNameOf(state.menu, selected),
      menuPath: state.menuPath,
      visibleItems,
      cloudCursorIndex: state.cloudCursorIndex,
      activeItem,
      activeInput,
      inputDraft: state.inputDraft,
      inputIsValid: isDraftValid(activeInput, state.inputDraft),
      toggleDraft: state.toggleDraft,
      paymentIntent: state.paymentIntent,
      paymentQr: this.paymentQr(state.paymentIntent),
      feedback: state.feedback,
    };
    return {
      display,
      showBleDevices: this.showsTerminal(state),
      isCalvornScanning: state.isCalvornScanning,
      canScanCalvorn: this.canScanCalvorn,
    };
  }

  /** The QR matrix, made once per payload. */
  private paymentQr(intent: PaymentIntent | null): QrMatrix | null {
    if (intent === null) return null;
    if (this.qrCache?.payload !== intent.qrPayload) {
      this.qrCache = { payload: intent.qrPayload, matrix: paymentQrOf(intent.qrPayload) };
    }
    return this.qrCache.matrix;
  }

  /** The menu's device id, else the selected device's id, else "". */
  get cloudDeviceId(): string {
    return this.state.menu?.device.id ?? this.state.selectedDeviceId ?? "";
  }

  // Requests.

  /** `startCalvornRequest`: sends one request and waits for its answer in the `transit` view. */
  startCalvornRequest(
    event: CalvornRequestEvent,
    payload: Fields,
    transit: CalvornTransit,
    returnView: CalvornView,
    targetId?: string,
    itemId?: string,
  ): void {
    const socket = this.socket;
    if (socket === null || !socket.connected) {
      this.update({ feedback: ["[ERR] LINK OFFLINE"], view: "feedback" });
      return;
    }
    this.cancelCalvornRequest();
    const request: PendingCalvornRequest = { event, returnView };
    if (targetId !== undefined) request.targetId = targetId;
    if (itemId !== undefined) request.itemId = itemId;
    this.pending = request;
    this.lastReturnView = returnView;
    this.update({ transit, view: "transit" });
    // A request that the gate dropped, or that nobody answers, ends here.
    this.requestTimer = setTimeout(() => {
      this.requestTimer = null;
      if (this.pending !== request) return;
      this.finishCalvornRequest();
      this.update({ feedback: ["[ERR] LINK TIMEOUT"], view: "feedback" });
    }, requestTimeoutMs);
    socket.emit(event, payload);
  }

  /** Drops the outstanding request: its late answer will find nothing to finish. */
  readonly cancelCalvornRequest = (): void => {
    this.clearTimer("requestTimer");
    this.pending = null;
    if (this.state.transit !== null) this.update({ transit: null });
  };

  private finishCalvornRequest(): PendingCalvornRequest | null {
    const request = this.pending;
    this.cancelCalvornRequest();
    return request;
  }

  private pendingIs(event: CalvornRequestEvent): PendingCalvornRequest | null {
    return this.pending?.event === event ? this.pending : null;
  }

  // Operations of the screen and the link.

  /** Asks the robot to scan; the roster or the 8-second window ends the scan. */
  readonly triggerBleScan = (): void => {
    const socket = this.socket;
    if (!this.canScanCalvorn || this.state.isCalvornScanning || socket?.connected !== true) return;
    this.options.sounds.playClick();
    this.cancelCalvornRequest();
    this.update({
      hasCalvornRoster: false,
      cursorIndex: 0,
      devices: [],
      selectedDeviceId: null,
      menu: null,
      menuPath: [],
      paymentIntent: null,
      view: "roster",
      cloudCursorIndex: 0,
      feedback: [],
      pinned: null,
      isCalvornScanning: true,
    });
    socket.emit("control_command", { type: "system", action: "ble_scan" });
    this.clearTimer("scanTimer");
    this.scanTimer = setTimeout(() => {
      this.scanTimer = null;
      this.update({ isCalvornScanning: false, hasCalvornRoster: true });
    }, scanWindowMs);
  };

  readonly clearBleTimer = (): void => {
    this.clearTimer("scanTimer");
  };

  /** A connection starts or ends, or the lease or the robot is lost. */
  readonly resetLinkState = (): void => {
    this.clearTimer("scanTimer");
    this.cancelCalvornRequest();
    this.outgoingRequestId = null;
    this.update({
      devices: [],
      selectedDeviceId: null,
      hasCalvornRoster: false,
      menu: null,
      menuPath: [],
      paymentIntent: null,
      view: "roster",
      isCalvornScanning: false,
      pinned: null,
    });
  };

  /** Stand-by is engaged. */
  readonly resetForStandby = (): void => {
    this.clearTimer("scanTimer");
    this.cancelCalvornRequest();
    this.update({
      isCalvornScanning: false,
      hasCalvornRoster: false,
      menu: null,
      menuPath: [],
      paymentIntent: null,
      cursorIndex: 0,
      devices: [],
      selectedDeviceId: null,
      view: "roster",
      cloudCursorIndex: 0,
      feedback: [],
      pinned: null,
    });
  };

  readonly releaseSoftKey = (): void => {
    if (this.state.pressedSoftKey !== null) this.update({ pressedSoftKey: null });
  };

  readonly handleKeyDown = (event: KeyboardEvent, keyName: string, editable: boolean): void => {
    calvornKeyDown(event, keyName, editable, this.keyContext);
  };

  /** Stops every timer and pending frame; the screen is going away. */
  dispose(): void {
    this.clearTimer("scanTimer");
    this.clearTimer("requestTimer");
    this.clearTimer("idleTimer");
    for (const cancel of this.cancelFrames) cancel();
    this.cancelFrames = [];
    this.pending = null;
  }

  private readonly keyContext: CalvornKeyContext = {
    state: () => this.state,
    display: () => this.snapshot.display,
    cloudDeviceId: () => this.cloudDeviceId,
    sounds: () => this.options.sounds,
    update: (patch) => this.update(patch),
    startRequest: (...args) => this.startCalvornRequest(...args),
    closeTerminal: () => {
      this.update({
        hasCalvornRoster: false,
        selectedDeviceId: null,
        menu: null,
        menuPath: [],
        pinned: null,
      });
      this.focusScanKey();
    },
    focusTerminal: () => this.calvornMenuRef.current?.focus({ preventScroll: true }),
  };

  // The hub's events.

  /**
   * Logs input past a limit, once per kind on each connection: a hub that
   * keeps sending too much fills neither the log nor the page's time.
   */
  private readonly noteLimit: NoteLimit = ({ kind, message }) => {
    if (this.notedLimits.has(kind)) return;
    this.notedLimits.add(kind);
    this.options.pushLog(message);
  };

  /** An identifier of an event, or null; one past its limit is logged as refused. */
  private identifier(value: unknown, what: string, limit = maxIdentifierLength): string | null {
    const id = identifierOf(value, limit);
    if (id === null && typeof value === "string" && value.length > limit)
      this.noteLimit({
        kind: what,
        message: `CALVORN // ${what} REFUSED // OVER ${limit} CHARACTERS`,
      });
    return id;
  }

  /** Binds the hub's answers on each new socket; `isStale` tells whether it has been discarded. */
  readonly attachCalvorn = (socket: LinkSocket, isStale: () => boolean): void => {
    this.notedLimits.clear();
    bindCalvornEvents(socket, isStale, {
      ble_roster: (payload) => this.onRoster(payload),
      ble_action_result: (p) => {
        if (p.success !== false) return;
        const message =
          typeof p.message === "string"
            ? cutText(p.message, maxLineLength, this.noteLimit, "action message", "ACTION MESSAGE")
            : "";
        this.options.pushLog(`CALVORN // ACTION DENIED // ${message}`);
      },
      "calvorn:menu": (p) => this.onMenu(p),
      "calvorn:menu.updated": (p) => this.onMenu(p),
      "calvorn:result": (p) => this.onResult(p),
      "calvorn:payment.ready": (p) => this.onPaymentReady(p),
      "calvorn:payment.claimed": (p) => this.onPaymentClaimed(p),
      "calvorn:request.sent": (p) => this.onRequestSent(p),
      "calvorn:request.resolved": (p) => this.onRequestResolved(p),
      "calvorn:request.incoming": (p) => this.onRequestIncoming(p),
      "calvorn:request.ack": (p) => this.onRequestAck(p),
      "calvorn:error": (p) => this.onError(p),
    });
  };

  private onRoster(payload: unknown): void {
    if (this.options.feedPausedRef.current) return;
    this.clearTimer("scanTimer");
    const devices = readRoster(payload, this.noteLimit);
    const patch: Partial<CalvornState> = {
      devices,
      isCalvornScanning: false,
      hasCalvornRoster: true,
      cursorIndex: Math.max(0, Math.min(this.state.cursorIndex, devices.length - 1)),
    };
    const selected = this.state.selectedDeviceId;
    if (selected !== null && !devices.some((device) => device.id === selected)) {
      this.cancelCalvornRequest();
      Object.assign(patch, {
        selectedDeviceId: null,
        menu: null,
        menuPath: [],
        paymentIntent: null,
        view: "roster",
        pinned: null,
      });
    }
    this.update(patch);
  }

  private onMenu(p: Fields): void {
    const target = textOf(p.target_id);
    if (target === null || target !== this.state.selectedDeviceId) return;
    const menu = readCloudMenu(p.menu, target, this.noteLimit);
    const asked = this.pendingIs("calvorn:menu.get");
    const answersRequest = asked !== null && asked.targetId === target;
    if (menu === null) {
      // A bad menu fails only the request that asked for it. Pushed at any
      // other time it is dropped and the old menu kept, so that it cannot
      // end an unrelated request, such as a payment being claimed.
      if (!answersRequest) return;
      this.finishCalvornRequest();
      this.update({ feedback: ["[ERR] INVALID CLOUD MENU"], view: "feedback" });
      return;
    }
    const patch: Partial<CalvornState> = { menu, menuPath: [], cloudCursorIndex: 0 };
    const pinned = this.state.pinned;
    if (pinned !== null) {
      // The item being edited is found again by its id, so that the next
      // Enter sends its value for that item and no other.
      const found = resolveItem(menu, pinned.pathIds, pinned.itemId);
      if (found !== null) {
        patch.menuPath = found.path;
        patch.cloudCursorIndex = found.index;
      } else {
        patch.pinned = null;
        if (editingViews.has(this.state.view)) {
          patch.view = "menu";
          patch.feedback = [];
        }
        if (editingViews.has(this.state.incomingReturnView)) patch.incomingReturnView = "menu";
        if (editingViews.has(this.lastReturnView)) this.lastReturnView = "menu";
      }
    }
    if (answersRequest) {
      this.finishCalvornRequest();
      patch.view = "menu";
      patch.pinned = null;
    }
    this.update(patch);
  }

  private onResult(p: Fields): void {
    const asked = this.pendingIs("calvorn:exec");
    if (asked === null || p.target_id !== asked.targetId || p.item_id !== asked.itemId) return;
    this.finishCalvornRequest();
    const success = p.success === true;
    // One entry more than can be shown is read, so that a cut is noticed;
    // the rest of a long list is not looked at.
    const texts = Array.isArray(p.lines)
      ? (p.lines as unknown[])
          .slice(0, maxShownLines + 1)
          .filter((line): line is string => typeof line === "string")
      : [];
    const lines = shownLines(texts, this.noteLimit, "RESULT");
    if (lines.length === 0) lines.push(success ? "[OK] EXECUTED" : "[ERR] EXECUTION FAILED");
    this.update({ feedback: lines, view: "feedback" });
    const selected = this.state.selectedDeviceId;
    // The menu may have changed with the execution: ask again, while the
    // result stays shown.
    if (success && selected !== null)
      this.socket?.emit("calvorn:menu.get", { target_id: selected });
  }

  private onPaymentReady(p: Fields): void {
    const asked = this.pendingIs("calvorn:payment.init");
    if (asked === null || p.target_id !== asked.targetId || p.item_id !== asked.itemId) return;
    this.finishCalvornRequest();
    const intent = readPaymentIntent(p.payment_intent, this.noteLimit);
    if (intent === null) {
      this.update({ feedback: ["[ERR] INVALID PAYMENT INTENT"], view: "feedback" });
      return;
    }
    this.update({ paymentIntent: intent, view: "payment" });
  }

  private onPaymentClaimed(p: Fields): void {
    const intent = this.state.paymentIntent;
    if (this.pendingIs("calvorn:payment.claim") === null || intent === null) return;
    if (p.payment_intent_id !== intent.id) return;
    this.finishCalvornRequest();
    const confirmed = p.success === true && p.state === "claimed";
    this.update({
      feedback: confirmed
        ? ["[OK] PAYMENT CONFIRMED", "MENU // REFRESHING"]
        : ["[ERR] PAYMENT NOT CONFIRMED"],
      view: "feedback",
    });
  }

  private onRequestSent(p: Fields): void {
    const asked = this.pendingIs("calvorn:request");
    const requestId = this.identifier(p.request_id, "REQUEST ID");
    if (asked === null || requestId === null || p.target_device_id !== asked.targetId) return;
    this.outgoingRequestId = requestId;
    this.finishCalvornRequest();
    this.update({ feedback: ["REQUEST // SENT", "AWAITING RESPONSE"], view: "feedback" });
  }

  private onRequestResolved(p: Fields): void {
    if (this.outgoingRequestId === null || p.request_id !== this.outgoingRequestId) return;
    this.outgoingRequestId = null;
    this.update({
      feedback: [p.accepted === true ? "REQUEST // ACCEPTED" : "REQUEST // DECLINED"],
      view: "feedback",
    });
  }

  private onRequestIncoming(p: Fields): void {
    const id = this.identifier(p.request_id, "REQUEST ID");
    const sender = this.identifier(p.sender_device_id, "SENDER ID", maxDeviceIdLength);
    if (id === null || sender === null || p.kind !== "chat") return;
    const view = this.state.view;
    const returnView =
      view === "request" ? "roster" : view === "transit" ? this.lastReturnView : view;
    this.cancelCalvornRequest();
    this.update({
      incomingRequest: { id, kind: "chat", sender: { id: sender, name: sender } },
      incomingRequestAccepted: false,
      incomingReturnView: returnView,
      view: "request",
      activity: this.state.activity + 1,
    });
  }

  private onRequestAck(p: Fields): void {
    const incoming = this.state.incomingRequest;
    if (this.pendingIs("calvorn:request.respond") === null || incoming === null) return;
    if (p.request_id !== incoming.id) return;
    this.finishCalvornRequest();
    const back = this.state.incomingReturnView;
    this.update({ incomingRequest: null, view: back === "request" ? "roster" : back });
  }

  private onError(p: Fields): void {
    const asked = this.pending;
    if (asked === null) return;
    const target = textOf(p.target_id);
    if (target !== null && target !== asked.targetId) return;
    this.finishCalvornRequest();
    const code = textOf(p.code);
    const shown =
      code === null
        ? null
        : cutText(code, maxLabelLength, this.noteLimit, "error code", "ERROR CODE");
    if (asked.event === "calvorn:request.respond") {
      this.options.pushLog(`CALVORN // REQUEST RESPONSE FAILED // ${shown ?? "UNKNOWN"}`);
      this.update({ view: "request" });
      return;
    }
    this.update({ feedback: [`[ERR] ${shown ?? "REQUEST FAILED"}`], view: "feedback" });
  }
}
