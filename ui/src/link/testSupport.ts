// Test doubles for the link's tests: a socket that records what leaves it and
// lets a test deliver what arrives, and a page whose visibility a test sets.
// Only test files import this module.

import { ServerClock } from "../foundation/serverClock";
import { sendBrake, stopAllMotion } from "./commands";
import type { HubQueue } from "./hubQueue";
import { LeaseGate } from "./leaseGate";
import type { LinkMedia, RobotLinkInputs } from "./robotLink";
import type { LinkConnection, LinkSocket, LinkState, ProfileBindings } from "./types";

type Handler = (...args: never[]) => void;

/** One emit that reached the socket's own emit, past any gate. */
export interface SentEvent {
  event: string;
  args: unknown[];
}

interface PendingAck {
  event: string;
  timeout: number | null;
  /** `Date.now()` when it was sent. */
  at: number;
  ack: (...args: unknown[]) => void;
}

function callAll(handlers: Set<Handler> | undefined, args: unknown[]): void {
  for (const handler of [...(handlers ?? [])]) (handler as (...a: unknown[]) => void)(...args);
}

/**
 * Behaves as the Socket.IO client socket does towards the link: reserved
 * events on connect and disconnect, `timeout` flags the next emit, and an
 * acknowledgement with a time-out flag gets an error first argument.
 * Acknowledgements wait until the test answers or fails them.
 */
export class FakeSocket implements LinkConnection {
  connected = false;
  readonly sent: SentEvent[] = [];
  readonly pending: PendingAck[] = [];
  connectCalls = 0;
  private readonly handlers = new Map<string, Set<Handler>>();
  private readonly managerHandlers = new Map<string, Set<Handler>>();
  private nextTimeout: number | null = null;

  readonly io = {
    on: (event: string, handler: Handler) => {
      const set = this.managerHandlers.get(event) ?? new Set();
      set.add(handler);
      this.managerHandlers.set(event, set);
      return this.io;
    },
    off: (event: string, handler?: Handler) => {
      if (handler === undefined) this.managerHandlers.delete(event);
      else this.managerHandlers.get(event)?.delete(handler);
      return this.io;
    },
  };

  on(event: string, handler: Handler): this {
    const set = this.handlers.get(event) ?? new Set();
    set.add(handler);
    this.handlers.set(event, set);
    return this;
  }

  off(event: string, handler?: Handler): this {
    if (handler === undefined) this.handlers.delete(event);
    else this.handlers.get(event)?.delete(handler);
    return this;
  }

  removeAllListeners(): this {
    this.handlers.clear();
    return this;
  }

  listenerCount(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }

  emit(event: string, ...args: unknown[]): this {
    const timeout = this.nextTimeout;
    this.nextTimeout = null;
    const last = args.at(-1);
    if (typeof last === "function") {
      this.pending.push({
        event,
        timeout,
        at: Date.now(),
        ack: last as (...a: unknown[]) => void,
      });
      args = args.slice(0, -1);
    }
    this.sent.push({ event, args });
    return this;
  }

  timeout(ms: number): this {
    this.nextTimeout = ms;
    return this;
  }

  connect(): this {
    this.connectCalls += 1;
    return this;
  }

  disconnect(): this {
    if (this.connected) {
      this.connected = false;
      this.receive("disconnect", "io client disconnect");
    }
    return this;
  }

  /** The hub sends `event`. */
  receive(event: string, ...args: unknown[]): void {
    callAll(this.handlers.get(event), args);
  }

  /** The transport comes up. */
  open(): void {
    this.connected = true;
    this.receive("connect");
  }

  /** The transport goes down. */
  drop(reason = "transport close"): void {
    this.connected = false;
    this.receive("disconnect", reason);
  }

  reconnectAttempt(attempt: number): void {
    callAll(this.managerHandlers.get("reconnect_attempt"), [attempt]);
  }

  /** The manager giving up after its last attempt. */
  reconnectFailed(): void {
    callAll(this.managerHandlers.get("reconnect_failed"), []);
  }

  /** The acknowledgements still waiting for `event`, oldest first, taken out of the queue. */
  takePending(event: string): PendingAck[] {
    const taken = this.pending.filter((entry) => entry.event === event);
    for (const entry of taken) this.pending.splice(this.pending.indexOf(entry), 1);
    return taken;
  }

  /** The sent events named `event` (all of them without a name), and forgets them. */
  takeSent(event?: string): SentEvent[] {
    const taken = event === undefined ? [...this.sent] : this.sent.filter((s) => s.event === event);
    for (const entry of taken) this.sent.splice(this.sent.indexOf(entry), 1);
    return taken;
  }
}

/** Answers an acknowledgement as the client does: an error slot first when a time-out was set. */
export function answerAck(entry: PendingAck, answer: unknown): void {
  if (entry.timeout === null) entry.ack(answer);
  else entry.ack(null, answer);
}

/** Fails an acknowledgement as the client does when its time-out passes. */
export function failAck(entry: PendingAck): void {
  entry.ack(new Error("operation has timed out"));
}

/**
 * Hub messages that reached the machine while the page's thread was busy,
 * waiting in the page's queue as a worker-owned socket's messages do: the
 * page handles them when the test delivers them or when the gate asks for
 * the queue to be read. A held read never settles, as with a page that stays
 * busy.
 */
export class QueuedHub implements HubQueue {
  private readonly queued: { event: string; payload: unknown; at: number }[] = [];
  private handling: number | null = null;
  reads = 0;
  hold = false;

  constructor(private readonly socket: FakeSocket) {}

  /** The hub's `event` reached the machine at `at` on the page's monotonic clock. */
  arrive(event: string, payload: unknown, at: number): void {
    this.queued.push({ event, payload, at });
  }

  /** The page handles every queued message, in the order they came. */
  deliver(): void {
    for (let next = this.queued.shift(); next !== undefined; next = this.queued.shift()) {
      this.handling = next.at;
      try {
        this.socket.receive(next.event, next.payload);
      } finally {
        this.handling = null;
      }
    }
  }

  arrival(): number | null {
    return this.handling;
  }

  read(): Promise<void> {
    this.reads += 1;
    if (this.hold) return new Promise(() => undefined);
    return Promise.resolve().then(() => this.deliver());
  }
}

/** A document whose visibility the test sets, and a window that can take focus. */
export class FakePage {
  readonly window = new EventTarget();
  readonly document: EventTarget & { hidden: boolean };

  constructor(hidden = false) {
    this.document = Object.assign(new EventTarget(), { hidden });
  }

  setHidden(hidden: boolean): void {
    this.document.hidden = hidden;
    this.document.dispatchEvent(new Event("visibilitychange"));
  }

  focus(): void {
    this.window.dispatchEvent(new Event("focus"));
  }
}

/** Lets every pending promise reaction run. */
export async function flushPromises(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

/** The hub's form of an instant. */
export function iso(ms: number): string {
  return new Date(ms).toISOString();
}

/** The hub's clock at the page's monotonic zero, unless a test skews it. */
export const hubEpoch = Date.UTC(2026, 2, 7, 12, 0, 0);

export const testRobot = "TSD-9651";

/** Bindings with one direction left unbound, as a partial setup has them. */
export const testBindings: ProfileBindings = {
  "motion.forward": "drive-forward",
  "motion.reverse": "drive-reverse",
  "motion.right": "drive-right",
  "motion.brake": "brake",
};

export interface GateHarnessOptions {
  hidden?: boolean;
  /** The board has the P4 media controller, so no JPEG stream stop is sent. */
  p4?: boolean;
  /** Called after the gate told of a loss, as the link's own `onLost` would be. */
  onLost?: (reason: string) => void;
  /** Hub messages can wait in the page's queue (see `QueuedHub`). */
  queuedHub?: boolean;
}

/**
 * A `LeaseGate` on a fake socket and page, with a hub clock the test can
 * skew. The caller has installed fake timers (with a fake `Date`); the
 * page's monotonic clock is fake time since the harness was made.
 */
export function createGateHarness(options: GateHarnessOptions = {}) {
  const base = Date.now();
  // While the page is stalled its clocks have moved on but no task has run:
  // `pause.at` holds the page's time until the test lets the timers catch up.
  const pause: { at: number | null } = { at: null };
  const monotonic = () => pause.at ?? Date.now() - base;
  const hub = { offset: hubEpoch };
  const hubNow = () => monotonic() + hub.offset;
  const socket = new FakeSocket();
  socket.connected = true;
  const page = new FakePage(options.hidden ?? false);
  const clock = new ServerClock(monotonic);
  const calls: string[] = [];
  const state = { profilesReady: true };
  const queue = options.queuedHub === true ? new QueuedHub(socket) : null;
  const gate = new LeaseGate(socket, {
    deviceId: testRobot,
    profilesReady: () => state.profilesReady,
    onLease: (grant) => calls.push(`lease:${grant.serverTime}`),
    onViewing: (open) => calls.push(`viewing:${open}`),
    onControl: (open) => calls.push(`control:${open}`),
    onStopping: () => {
      sendBrake(socket, testBindings, false);
      stopAllMotion(socket, testBindings);
      if (options.p4 !== true) {
        socket.emit("wendrell_command", {
          tessirod_id: testRobot,
          event: "camera:stream",
          payload: "0",
        });
      }
    },
    onLost: (reason) => {
      calls.push(`lost:${reason}`);
      options.onLost?.(reason);
    },
    onGranted: (basis) => calls.push(`granted:${basis}`),
    clock,
    monotonic,
    environment: page,
    hubQueue: queue,
  });

  /** A grant issued now by the hub's clock, valid for `validFor` ms. */
  const grant = (fields: Record<string, unknown> = {}, validFor = 3_000) => ({
    protocolVersion: 1,
    deviceId: testRobot,
    serverTime: iso(hubNow()),
    accessBasis: "operator",
    canControl: true,
    canObserve: false,
    validUntil: iso(hubNow() + validFor),
    lease: null,
    ...fields,
  });

  /** Answers every waiting `time:sync` now; the hub took `processing` ms for each. */
  const answerSync = async (processing = 0) => {
    for (const entry of socket.takePending("time:sync")) {
      answerAck(entry, {
        protocolVersion: 1,
        serverReceivedAt: iso(hubNow() - processing),
        serverSentAt: iso(hubNow()),
      });
    }
    await flushPromises();
  };

  /** Authenticates, grants and synchronises: the gate is open afterwards. */
  const open = async (fields: Record<string, unknown> = {}) => {
    socket.receive("auth_state", { status: "success" });
    socket.receive("lease_state", grant(fields));
    await answerSync();
  };

  const takeCalls = () => calls.splice(0, calls.length);

  return {
    socket,
    page,
    clock,
    gate,
    hub,
    hubNow,
    monotonic,
    pause,
    queue,
    /** Fake time since the harness was made, which the timers follow even while the page is stalled. */
    timerTime: () => Date.now() - base,
    state,
    grant,
    answerSync,
    open,
    takeCalls,
  };
}

/** The stop commands a lost control grant sends with `testBindings` on a JPEG board. */
export const linkStops = [
  { event: "profile_command", args: [{ profile_id: "brake", enabled: false }] },
  { event: "profile_command", args: [{ profile_id: "drive-forward", enabled: false }] },
  { event: "profile_command", args: [{ profile_id: "drive-reverse", enabled: false }] },
  { event: "profile_command", args: [{ profile_id: "drive-right", enabled: false }] },
  {
    event: "wendrell_command",
    args: [{ tessirod_id: testRobot, event: "camera:stream", payload: "0" }],
  },
];

/**
 * A link state whose setters write each value into `state` under the field's
 * name, with the link's socket kept in `socketRef`.
 */
export function recordingLinkState(
  state: Record<string, unknown>,
  socketRef: { current: LinkSocket | null } = { current: null },
): LinkState {
  const setter = (field: string) => (value: unknown) => {
    state[field] = value;
  };
  return {
    setLeaseState: setter("leaseState"),
    setHasControlGrant: setter("hasControlGrant"),
    setHasMediaGrant: setter("hasMediaGrant"),
    setProfileSync: setter("profileSync"),
    setConnectionEpoch: setter("connectionEpoch"),
    setIsConnected: setter("isConnected"),
    setIsConnecting: setter("isConnecting"),
    setIsTessirodOnline: setter("isTessirodOnline"),
    setLinkFault: setter("linkFault"),
    socketRef,
    relinkTimerRef: { current: null },
  } as unknown as LinkState;
}

/**
 * A board with the P4 media controller whose media operations do nothing;
 * every call makes fresh functions, as a screen's render does.
 */
export function quietLinkMedia(): LinkMedia {
  const nothing = () => undefined;
  return {
    clearStreamRate: nothing,
    clearVideo: nothing,
    drawJpegFrame: nothing,
    applyStreamTelemetry: nothing,
    attachP4Controller: nothing,
    detachP4Controller: nothing,
    closeP4Session: nothing,
    resumeP4Session: nothing,
    resumeLegacyMedia: nothing,
    adoptLinkBoard: nothing,
    p4AvailableRef: { current: true },
  };
}

/**
 * The inputs of a robot link with no screen behind it: the control and
 * telemetry ends, the media and the proximity network do nothing, the lease
 * is open and set-up is ready. `inputs` gives the link's address, token,
 * robot and state, and replaces any of the rest. Every call makes fresh
 * functions and references, as a screen's render does.
 */
export function quietLinkInputs(
  inputs: Pick<RobotLinkInputs, "hubUrl" | "authToken" | "robotId" | "link"> &
    Partial<RobotLinkInputs>,
): RobotLinkInputs {
  const nothing = () => undefined;
  return {
    pushLog: nothing,
    exitingRef: { current: false },
    exitTimerRef: { current: null },
    feedPausedRef: { current: false },
    leaseOpenRef: { current: true },
    setupReadyRef: { current: true },
    reloadSetupOnGrant: nothing,
    profileBindingsRef: { current: {} },
    applyHardwareProfiles: nothing,
    controlEnabledRef: { current: false },
    movementSourcesRef: { current: new Map() },
    clearLocalMovement: nothing,
    clearTelemetry: nothing,
    applyTelemetry: nothing,
    media: quietLinkMedia(),
    proximity: { resetCalvorn: nothing, clearBleTimer: nothing, attachCalvorn: nothing },
    environment: new FakePage(),
    ...inputs,
  };
}
