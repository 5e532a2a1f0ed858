import type { LinkSocket } from "./types";

/** Answers whether a gated event, with the payload when one is known, may leave now. */
export type EmitPredicate = (event: string, payload?: unknown) => boolean;

/**
 * Events that act on the robot, steer its media or reach its proximity
 * network. Everything else the page emits (authentication, clock
 * synchronisation, discovery, closing) is harmless without a grant.
 */
const gatedEvents: ReadonlySet<string> = new Set([
  "profile_command",
  "wendrell_command",
  "control_command",
  "video:open",
  "video:signal",
  "audio:volume",
  "observer:watch",
  "observer:signal",
]);

const proximityPrefix = "calvorn:";

/** Commands that engage a brake: they stop the robot although they switch a profile on. */
const brakeCommands = new WeakSet<object>();

/**
 * Marks a command as one that stops the robot (the brake), so that the gate
 * passes it wherever it passes a switch-off. The mark stays on the page: it
 * is not part of what goes on the wire.
 */
export function markStopCommand<T extends object>(command: T): T {
  brakeCommands.add(command);
  return command;
}

/**
 * A `profile_command` payload that can only stop the robot: it switches a
 * profile off, or it is a marked brake.
 */
export function isStopCommand(payload: unknown): boolean {
  if (typeof payload !== "object" || payload === null) return false;
  return (payload as { enabled?: unknown }).enabled === false || brakeCommands.has(payload);
}

/** A switch-off as the gate sees it, for asking whether stops can leave. */
const anyStop = Object.freeze({ enabled: false });

export function isGatedEvent(event: string): boolean {
  return gatedEvents.has(event) || event.startsWith(proximityPrefix);
}

/**
 * The predicate of each gated socket, so that any part can ask in advance.
 * Weak, because the map must not keep a torn-down socket alive.
 */
const predicates = new WeakMap<LinkSocket, EmitPredicate>();

/**
 * Whether `event` would leave `socket` now: the socket is connected and its
 * gate allows the event (with `payload`, when the answer depends on it). A
 * socket without a gate is never trusted.
 */
export function canEmit(
  socket: LinkSocket | null | undefined,
  event: string,
  payload?: unknown,
): boolean {
  if (socket === null || socket === undefined || !socket.connected) return false;
  const predicate = predicates.get(socket);
  return predicate !== undefined && predicate(event, payload);
}

/** Whether a stop (a switch-off or the brake) would leave `socket` now. */
export function canEmitStop(socket: LinkSocket | null | undefined): boolean {
  return canEmit(socket, "profile_command", anyStop);
}

type Emit = LinkSocket["emit"];

/**
 * Wraps a socket's emit so that gated events leave only while the predicate
 * allows them; refused ones are dropped silently, as if sent, because the
 * callers must not act differently on a refusal they cannot fix. Remembers
 * the profiles that a passing `profile_command` switched on, so that they can
 * all be switched off when control is lost.
 */
export class EmitGate {
  private readonly ownEmit: Emit;
  private readonly hadOwnEmit: PropertyDescriptor | undefined;
  private readonly activeProfiles = new Set<string>();
  private readonly predicate: EmitPredicate;

  constructor(
    private readonly socket: LinkSocket,
    predicate: EmitPredicate,
  ) {
    this.hadOwnEmit = Object.getOwnPropertyDescriptor(socket, "emit");
    this.ownEmit = socket.emit.bind(socket);
    predicates.set(socket, predicate);
    this.predicate = predicate;
    const gated: Emit = (event, ...args) => {
      this.send(event, args);
      return socket;
    };
    socket.emit = gated;
  }

  /** Sends `event` when it may leave now; answers whether it left. */
  private send(event: string, args: unknown[]): boolean {
    if (isGatedEvent(event)) {
      if (!this.socket.connected || !this.predicate(event, args[0])) return false;
      if (event === "profile_command") this.remember(args[0]);
    }
    this.ownEmit(event, ...args);
    return true;
  }

  private remember(payload: unknown): void {
    if (typeof payload !== "object" || payload === null) return;
    const { profile_id: id, enabled } = payload as { profile_id?: unknown; enabled?: unknown };
    if (typeof id !== "string" || id === "") return;
    if (enabled === false) this.activeProfiles.delete(id);
    else this.activeProfiles.add(id);
  }

  /**
   * Switches off, through the gate, every profile a passing command switched
   * on, oldest first. A profile is forgotten only once its switch-off has
   * left: one the gate could not send now (the socket is down) stays
   * remembered, so that the next loss of control switches it off.
   */
  stopActivatedProfiles(): void {
    for (const id of [...this.activeProfiles]) {
      this.send("profile_command", [{ profile_id: id, enabled: false }]);
    }
  }

  /** Forgets the switched-on profiles without sending anything. */
  clear(): void {
    this.activeProfiles.clear();
  }

  /** Restores the socket's own emit and forgets the predicate. */
  dispose(): void {
    if (this.hadOwnEmit === undefined) Reflect.deleteProperty(this.socket, "emit");
    else Object.defineProperty(this.socket, "emit", this.hadOwnEmit);
    predicates.delete(this.socket);
  }
}
