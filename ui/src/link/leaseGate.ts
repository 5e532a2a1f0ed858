import { serverClock as pageClock, type ServerClock } from "../foundation/serverClock";
import type { ClockSample } from "../foundation/types";
import { EmitGate, isStopCommand } from "./emitGate";
import {
  grantPermitsAt,
  leaseDeadlineFrom,
  leaseMargin,
  leaseTimes,
  marginFor,
  validateLeaseState,
  type LeaseTimes,
} from "./leaseState";
import { workerHubQueue, type HubQueue } from "./hubQueue";
import { syncServerTimeSample } from "./timeSync";
import type {
  AccessBasis,
  LeaseState,
  LinkSocket,
  PageEnvironment,
  RevocationReason,
} from "./types";

/** How far the gate's grant reaches at one instant. */
const enum Standing {
  Closed,
  /** The grant permits acting, but the safety margin is spent: only a revocation's stops pass. */
  Live,
  Open,
}

/** How often the clock is synchronised again while the link lives. */
export const resyncIntervalMs = 30_000;

/**
 * The longest the gate waits for the hub's queued messages to be read before
 * it counts a grant as lapsed. Reading them takes a round trip to the worker
 * that owns the socket and whatever the page's thread still has queued; when
 * the hub has in fact gone quiet the round trip ends within a few
 * milliseconds, so the limit only counts when the worker or the page is
 * stuck. Nothing but stops passes the gate while it waits.
 *
 * The wait is counted in steps of `lapseReadStepMs`, and a step counts at
 * most twice its length however late it ran: a page that comes back from a
 * long block has a backlog to work through before the worker's answer is
 * handled, and that time is not the worker's. The wait therefore ends after
 * at most `lapseReadLimitMs / lapseReadStepMs` steps, late or not.
 */
export const lapseReadLimitMs = 3_000;
const lapseReadStepMs = 100;

/** Where a grant that is past its deadline stands with the hub's queued messages. */
const enum LapseCheck {
  /** Nothing is past its deadline, or the queue has not been asked yet. */
  None,
  /** The hub's queued messages are being read before the grant counts as lapsed. */
  Reading,
  /** They have been read (or the wait ran out): a grant still past its deadline has lapsed. */
  Read,
}

export type GateClock = Pick<
  ServerClock,
  "ready" | "now" | "uncertaintyMs" | "sample" | "accept" | "subscribe" | "anchor"
>;

export interface LeaseGateOptions {
  /** The robot id; grants for any other robot are refused. */
  deviceId: string;
  /** The control setup is loaded and the profile synchronisation is not pending. */
  profilesReady: () => boolean;
  onLease: (grant: LeaseState) => void;
  onViewing?: (open: boolean) => void;
  onControl: (open: boolean) => void;
  /** Sends the link's own stop commands while the gate still passes them. */
  onStopping: () => void;
  onLost: (reason: RevocationReason) => void;
  onGranted: (basis: AccessBasis | null) => void;
  /** The page-wide server clock unless a test gives its own. */
  clock?: GateClock;
  /** Milliseconds that never run backwards; `performance.now` by default. */
  monotonic?: () => number;
  /** The window and document whose focus and visibility close the gate. */
  environment?: PageEnvironment;
  /**
   * The hub messages queued for the page, on the `monotonic` clock; by
   * default those of the worker-owned sockets when `monotonic` is the page's
   * own, otherwise none.
   */
  hubQueue?: HubQueue | null;
}

function pageEnvironment(): PageEnvironment | null {
  return typeof window === "undefined" || typeof document === "undefined"
    ? null
    : { window, document };
}

/**
 * Decides from moment to moment whether the page holds an open grant for one
 * socket. It opens only with a valid grant, a clock synchronised with the hub
 * in the current period and a visible page, and closes a safety margin before
 * the grant ends by both the server clock and the page's own monotonic clock.
 * On any doubt (a lost connection, a hidden or refocused window, a failed
 * authentication, a grant going back in time) it closes at once, sends the
 * stop commands while they can still pass, and waits for a fresh grant and a
 * fresh synchronisation.
 */
export class LeaseGate {
  private readonly clock: GateClock;
  private readonly monotonic: () => number;
  private readonly environment: PageEnvironment | null;
  private readonly emitGate: EmitGate;
  private readonly hubQueue: HubQueue | null;
  private lapseCheck = LapseCheck.None;
  /** Increased whenever a read of the queue no longer matters. */
  private lapseRound = 0;

  private grant: LeaseState | null = null;
  private times: LeaseTimes | null = null;
  private disposed = false;
  private authenticated = false;
  private granted = false;
  private stopping = false;
  /**
   * Control has been open on this connection and the hub has not since
   * handed it to anyone else: the robot may still be carrying out what this
   * page started, so its stops must leave whatever became of the grant.
   */
  private controlHeld = false;
  private invalid = true;
  private hidden: boolean;
  private unsynced = true;
  private syncing = false;
  private nextSyncAt = 0;
  private epoch = 0;
  private lastServerTime = Number.NEGATIVE_INFINITY;
  private localExpiry = Number.NEGATIVE_INFINITY;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly interval: ReturnType<typeof setInterval>;
  private readonly unsubscribeClock: () => void;
  /** The anchor this gate's last synchronisation set, defended while synced. */
  private linkSample: ClockSample | null = null;

  constructor(
    private readonly socket: LinkSocket,
    private readonly options: LeaseGateOptions,
  ) {
    this.clock = options.clock ?? pageClock;
    this.monotonic = options.monotonic ?? (() => performance.now());
    this.environment = options.environment ?? pageEnvironment();
    this.hubQueue =
      options.hubQueue !== undefined
        ? options.hubQueue
        : options.monotonic === undefined
          ? workerHubQueue
          : null;
    this.hidden = this.environment?.document.hidden ?? false;
    this.emitGate = new EmitGate(socket, this.allows);

    socket.on("lease_state", this.onLeaseState);
    socket.on("auth_state", this.onAuthState);
    socket.on("disconnect", this.onDisconnect);
    this.environment?.window.addEventListener("focus", this.onPageChange);
    this.environment?.document.addEventListener("visibilitychange", this.onPageChange);
    this.unsubscribeClock = this.clock.subscribe(this.onClockAnchor);
    this.interval = setInterval(this.trySync, resyncIntervalMs);
  }

  /** Media may flow and the grant allows control. */
  isOpen(): boolean {
    return this.isMediaOpen() && this.grant?.canControl === true;
  }

  /** A grant of either right is open, with the safety margin to spare. */
  isMediaOpen(): boolean {
    return this.standing() === Standing.Open;
  }

  /**
   * Revokes the grant while the link is still live, so that the stop
   * commands go out, then refuses every gated event on this socket for the
   * rest of its life.
   */
  dispose(): void {
    if (this.disposed) return;
    this.revoke("dispose");
    this.disposed = true;
    this.cancelTimer();
    clearInterval(this.interval);
    this.unsubscribeClock();
    this.environment?.window.removeEventListener("focus", this.onPageChange);
    this.environment?.document.removeEventListener("visibilitychange", this.onPageChange);
    this.socket.off("lease_state", this.onLeaseState);
    this.socket.off("auth_state", this.onAuthState);
    this.socket.off("disconnect", this.onDisconnect);
  }

  /**
   * Live (the grant permits acting now) and open (with the margin to spare
   * by both clocks), in one pass that reads each clock once, because it runs
   * on every gated emit.
   */
  private standing(): Standing {
    const { grant, times } = this;
    if (grant === null || times === null) return Standing.Closed;
    if (this.disposed || !this.socket.connected || this.hidden || this.invalid || this.unsynced) {
      return Standing.Closed;
    }
    const mono = this.monotonic();
    if (!(mono < this.localExpiry) || !this.clock.ready) return Standing.Closed;
    const now = this.clock.now();
    const u = this.clock.uncertaintyMs;
    if (!grantPermitsAt(grant, times, now, u)) return Standing.Closed;
    const margin = marginFor(u);
    return mono < this.localExpiry - margin && now < times.validUntil - margin
      ? Standing.Open
      : Standing.Live;
  }

  /**
   * The emit gate's predicate; cheap enough for every emit. A stop (a
   * switch-off, the brake, or the commands of a revocation) passes whenever
   * the socket is connected and this page has held control on it, whatever
   * became of the grant since: expired, revoked, lapsed while the page could
   * not run, or the profiles being synchronised. The hub renews grants on its
   * own clock, so a grant that lapsed here may still be in force there, and a
   * released key must never leave the robot driving.
   */
  private readonly allows = (event: string, payload?: unknown): boolean => {
    const stop = this.stopping || (event === "profile_command" && isStopCommand(payload));
    if (stop && this.stopsMayLeave()) return true;
    const standing = this.standing();
    if (standing === Standing.Closed) return false;
    if (!stop && standing !== Standing.Open) return false;
    const grant = this.grant;
    if (grant === null) return false;
    if (event === "observer:watch") {
      if (!grant.canObserve) return false;
    } else if (event !== "observer:signal" && !grant.canControl) {
      // Watching another session's signals needs either right; everything
      // else acts on the robot and needs control.
      return false;
    }
    if (event === "profile_command" && !stop && !this.options.profilesReady()) {
      return false;
    }
    return true;
  };

  private stopsMayLeave(): boolean {
    return this.controlHeld && !this.disposed && this.socket.connected;
  }

  private revoke(reason: RevocationReason): void {
    this.lapseCheck = LapseCheck.None;
    this.lapseRound += 1;
    if (this.granted && this.grant?.canControl === true) {
      // Before any state changes. Holding control, the page may always send
      // its stops while the socket is connected.
      this.stopping = true;
      try {
        this.options.onStopping();
      } finally {
        try {
          this.emitGate.stopActivatedProfiles();
        } finally {
          this.stopping = false;
        }
      }
    }
    this.granted = false;
    this.options.onControl(false);
    this.options.onViewing?.(false);
    this.options.onLost(reason);
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private evaluate(): void {
    if (this.disposed) {
      this.cancelTimer();
      return;
    }
    const grant = this.grant;
    const times = this.times;
    if (!this.isMediaOpen() || grant === null || times === null) {
      // A stale renewal read meanwhile changes nothing: the read, or its
      // limit, evaluates again.
      if (this.granted && this.lapseCheck === LapseCheck.Reading) return;
      this.cancelTimer();
      if (this.granted && this.lapseCheck === LapseCheck.None && this.readQueueBeforeLapse()) {
        return;
      }
      this.lapseCheck = LapseCheck.None;
      if (this.granted) this.revoke("deadline");
      return;
    }
    this.cancelTimer();
    this.lapseCheck = LapseCheck.None;
    if (grant.canControl) this.controlHeld = true;
    if (!this.granted) {
      this.granted = true;
      this.options.onControl(grant.canControl);
      this.options.onViewing?.(true);
      this.options.onGranted(grant.accessBasis);
    }
    // One timer for whichever deadline comes first: the server clock's or the
    // page's own count from the grant's arrival.
    const margin = leaseMargin(this.clock);
    const untilServerDeadline = leaseDeadlineFrom(times, this.clock) - this.clock.now();
    const untilLocalDeadline = this.localExpiry - margin - this.monotonic();
    const delay = Math.max(1, Math.min(untilServerDeadline, untilLocalDeadline));
    this.timer = setTimeout(() => {
      this.timer = null;
      this.evaluate();
    }, delay);
  }

  /**
   * A page whose thread was busy finds its deadline timer among the hub's
   * messages that arrived meanwhile, and the timer may well run first. Before
   * the grant counts as lapsed, the messages already queued are read, so that
   * a renewal that reached the machine in time keeps the grant (judged by when
   * it arrived, never by when it was read). Answers false when nothing can be
   * queued.
   */
  private readQueueBeforeLapse(): boolean {
    const queue = this.hubQueue;
    const first = queue?.read() ?? null;
    // The engine may pass the socket's frames to the worker through the
    // page's own thread, so frames that came while it was busy can reach the
    // worker behind the first request: a second one follows them.
    const read =
      first === null || queue === null ? null : first.then(() => queue.read() ?? undefined);
    if (read === null) return false;
    this.lapseCheck = LapseCheck.Reading;
    const round = ++this.lapseRound;
    const settle = () => {
      if (this.lapseRound !== round || this.lapseCheck !== LapseCheck.Reading) return;
      this.lapseCheck = LapseCheck.Read;
      this.evaluate();
    };
    void read.then(settle, settle);
    let counted = 0;
    const step = (since: number) => {
      this.timer = setTimeout(() => {
        this.timer = null;
        const now = this.monotonic();
        counted += Math.min(Math.max(now - since, lapseReadStepMs), 2 * lapseReadStepMs);
        if (counted >= lapseReadLimitMs) settle();
        else if (this.lapseRound === round && this.lapseCheck === LapseCheck.Reading) step(now);
      }, lapseReadStepMs);
    };
    step(this.monotonic());
    return true;
  }

  /** The clock as the synchronisation sees it: its accepts are this gate's own. */
  private readonly syncClock = {
    sample: (received: unknown, sent: unknown, t0: number, t1: number) =>
      this.clock.sample(received, sent, t0, t1),
    accept: (sample: ClockSample) => {
      this.linkSample = sample;
      this.clock.accept(sample);
    },
  };

  private readonly trySync = (): void => {
    if (this.disposed || !this.authenticated || !this.socket.connected || this.hidden) return;
    if (this.syncing || this.monotonic() < this.nextSyncAt) return;
    this.syncing = true;
    const epoch = this.epoch;
    this.nextSyncAt = this.monotonic() + resyncIntervalMs;
    const stillValid = () => !this.disposed && this.socket.connected && this.epoch === epoch;
    void syncServerTimeSample(this.socket, stillValid, this.syncClock, this.monotonic)
      .then((sample) => {
        if (sample !== null && this.epoch === epoch) this.unsynced = false;
      })
      .finally(() => {
        this.syncing = false;
        if (!this.disposed) this.evaluate();
      });
  };

  /**
   * Every new anchor moves the deadlines. While this gate is synchronised,
   * an anchor from elsewhere (the core web service's coarser stamps) must not
   * replace the link's own, which was measured against the hub that issues
   * the grants; the link's anchor is restored at once.
   */
  private readonly onClockAnchor = (): void => {
    if (this.disposed) return;
    const own = this.linkSample;
    if (!this.unsynced && own !== null && this.clock.anchor !== own) {
      this.clock.accept(own);
      return;
    }
    this.evaluate();
  };

  private readonly onLeaseState = (payload: unknown): void => {
    if (this.disposed) return;
    const grant = validateLeaseState(payload, this.options.deviceId);
    const times = grant === null ? null : leaseTimes(grant);
    if (grant === null || times === null || times.serverTime < this.lastServerTime) {
      this.revoke("invalid_lease");
      this.grant = null;
      this.times = null;
      this.invalid = true;
      return;
    }
    this.lastServerTime = times.serverTime;
    const held = this.grant;
    const noRights = !grant.canControl && !grant.canObserve;
    const rightsChanged =
      held !== null &&
      (held.canControl !== grant.canControl || held.canObserve !== grant.canObserve);
    // A change of rights is a loss followed by a new grant.
    if (noRights || rightsChanged) this.revoke("revoked");
    // The hub has taken control away (it may have given it to another
    // operator): the stops of the loss above were the last this page owed.
    if (!grant.canControl) this.controlHeld = false;
    // Counted from when the grant reached the machine where that is known: a
    // grant read late is never stretched by the time it waited for the page.
    const now = this.monotonic();
    const known = this.hubQueue?.arrival() ?? null;
    const arrived = Math.min(now, known ?? now);
    // Read from the queue once the held grant's deadline has passed, a
    // renewal the hub issued only after that deadline follows a loss.
    const heldTimes = this.times;
    if (
      this.granted &&
      this.lapseCheck === LapseCheck.Reading &&
      heldTimes !== null &&
      times.serverTime >= heldTimes.validUntil - leaseMargin(this.clock)
    ) {
      this.revoke("deadline");
    }
    this.grant = grant;
    this.times = times;
    this.localExpiry =
      grant.validUntil === null
        ? Number.NEGATIVE_INFINITY
        : arrived + (times.validUntil - times.serverTime);
    this.authenticated = true;
    this.invalid = false;
    this.options.onLease(grant);
    this.trySync();
    this.evaluate();
  };

  private readonly onAuthState = (payload: unknown): void => {
    if (this.disposed) return;
    const status =
      typeof payload === "object" && payload !== null
        ? (payload as { status?: unknown }).status
        : undefined;
    if (status === "success" || status === "pending") {
      this.authenticated = true;
      this.trySync();
    }
    if (status === "success") return;
    this.revoke("auth");
    // Kept, but with no right left it fails every test until a new grant.
    if (this.grant !== null) {
      this.grant = { ...this.grant, canControl: false, canObserve: false, validUntil: null };
      this.times = leaseTimes(this.grant);
    }
  };

  private readonly onDisconnect = (): void => {
    if (this.disposed) return;
    // The socket is down, so no stop can leave; the hub stops a robot whose
    // controlling link ends. The profiles still switched on stay remembered,
    // so that the next loss of control on this socket switches them off.
    this.revoke("disconnect");
    this.controlHeld = false;
    this.authenticated = false;
    this.reset();
    this.cancelTimer();
    this.grant = null;
    this.times = null;
    this.lastServerTime = Number.NEGATIVE_INFINITY;
  };

  /** Both a fresh grant and a fresh synchronisation are needed after this. */
  private reset(): void {
    this.invalid = true;
    this.unsynced = true;
    this.nextSyncAt = 0;
    this.epoch += 1;
  }

  private readonly onPageChange = (event: Event): void => {
    if (this.disposed || this.environment === null) return;
    const documentHidden = this.environment.document.hidden;
    const isFocus = event.type === "focus";
    // Focus comes back often while nothing was missed; only a focus after a
    // period the gate could not watch needs a new grant.
    if (isFocus && !this.hidden && !documentHidden && this.isMediaOpen()) return;
    this.revoke(isFocus ? "focus" : documentHidden ? "hidden" : "resume");
    this.hidden = documentHidden;
    this.reset();
    this.trySync();
  };
}
