/**
 * One reading set of a robot's telemetry. Every field is present only when the
 * payload yielded it: an absent field leaves the shown reading as it was, and
 * a null field clears it.
 */
export interface TelemetrySnapshot {
  /** Degrees Celsius, as the robot sent it. */
  temperature?: number;
  /** Amperes drawn. */
  currentA?: number | null;
  /** Battery volts, never negative. */
  voltageV?: number;
  charging?: boolean | null;
  /** The robot's own network link is up. */
  networkConnected?: boolean;
  /** Battery gauge in tenths of charge, an integer from 0 to 10. */
  batterySegments?: number;
  /** dBm in (-150, 0]. */
  networkRssiDbm?: number | null;
  /** The robot's proximity beacon is advertising. */
  beaconAdvertising?: boolean;
}

/** A path into a telemetry object: one key, or an object key and a field key. */
export type TelemetryPath = readonly [string] | readonly [string, string];

/** The plain objects of a telemetry payload, as `telemetryObjects` lists them. */
export type TelemetryObject = Readonly<Record<string, unknown>>;

/**
 * A rule on the robot that one control triggers by id. The link passes the
 * hub's entries on as they come, checking only that `id` is a text, so the
 * optional fields are read defensively by whoever uses them.
 */
export interface HardwareProfile {
  /** Sent as `profile_id`. Ids beginning "motion." or "system.motion." are motion profiles. */
  id: string;
  label?: unknown;
  /** "servo", "axis", "pwm" and "data_stream" are the modes the page tells apart. */
  mode?: unknown;
  /** "hold" or "pulse" for servo profiles. */
  servo_mode?: unknown;
  /** A timed (pulse) profile when above 0. */
  duration_ms?: unknown;
  system?: unknown;
}

export type ProfileSyncState = "pending" | "ready" | "sent";

/** The hub's current hardware-profile synchronisation. */
export interface ProfileSync {
  /** 1 to 64 characters of A-Z, a-z, 0-9 and "-". */
  sync_id: string;
  state: ProfileSyncState;
}

export type AccessBasis = "operator" | "registrar" | "renter";

/** The rental in force behind a grant. */
export interface LeaseWindow {
  leaseId: string;
  startedAt: string;
  expiresAt: string;
}

/** A grant of the robot hub that the page has checked and accepted. */
export interface LeaseState {
  protocolVersion: 1;
  /** The robot id; equals the link's robot id. */
  deviceId: string;
  /** The hub's clock when it issued the grant. */
  serverTime: string;
  accessBasis: AccessBasis | null;
  /** May drive and command the robot. */
  canControl: boolean;
  /** May watch the session of the robot's renter. */
  canObserve: boolean;
  /** End of this grant; null exactly when neither right is given. */
  validUntil: string | null;
  lease: LeaseWindow | null;
}

/** Why a grant was lost, as `onLost` reports it. */
export type RevocationReason =
  | "invalid_lease"
  | "revoked"
  | "auth"
  | "disconnect"
  | "focus"
  | "hidden"
  | "resume"
  | "deadline"
  | "dispose";

type Listener = (...args: never[]) => void;

/**
 * The part of a Socket.IO client socket that the link, its gates and its
 * senders use. The real client socket satisfies it; tests give a small fake.
 */
export interface LinkSocket {
  readonly connected: boolean;
  emit(event: string, ...args: unknown[]): unknown;
  on(event: string, listener: Listener): unknown;
  off(event: string, listener?: Listener): unknown;
  /** Gives the socket whose next emit's acknowledgement fails after `ms`. */
  timeout(ms: number): { emit(event: string, ...args: unknown[]): unknown };
}

/** What the link needs beyond `LinkSocket`: its manager and its lifetime. */
export interface LinkConnection extends LinkSocket {
  readonly io: {
    on(event: "reconnect_attempt", listener: (attempt: number) => void): unknown;
    off(event: "reconnect_attempt", listener?: (attempt: number) => void): unknown;
    on(event: "reconnect_failed", listener: () => void): unknown;
    off(event: "reconnect_failed", listener?: () => void): unknown;
  };
  connect(): unknown;
  disconnect(): unknown;
  removeAllListeners(): unknown;
}

/** The connection options the link opens the hub with. */
export interface LinkConnectionOptions {
  autoConnect: false;
  transports: ["websocket", "polling"];
  withCredentials: true;
  auth: { accessToken: string };
  reconnection: true;
  reconnectionAttempts: number;
  timeout: number;
  forceNew: true;
}

/** Control ids (as the control setup names them) mapped to profile ids. */
export type ProfileBindings = Readonly<Partial<Record<string, string>>>;

/** The `profile_command` payload, fields in their order on the wire. */
export interface ProfileCommand {
  profile_id: string;
  enabled?: boolean;
  value?: number;
  sync_id?: string;
}

/** A mutable reference, as React's `useRef` gives one. */
export interface LinkRef<T> {
  current: T;
}

/**
 * The link's state on one control screen. Every field has its setter; the
 * link writes through the setters only, because the values it would read are
 * those of the render that built it.
 */
export interface LinkState {
  /** Last grant accepted by the gate; null while none is held. */
  leaseState: LeaseState | null;
  setLeaseState: (value: LeaseState | null) => void;
  /** The gate holds an open grant that allows control. */
  hasControlGrant: boolean;
  setHasControlGrant: (value: boolean) => void;
  /** The gate holds an open grant of either right; media may flow. */
  hasMediaGrant: boolean;
  setHasMediaGrant: (value: boolean) => void;
  profileSync: ProfileSync | null;
  setProfileSync: (value: ProfileSync | null) => void;
  /** Generation of the link; every change rebuilds it. */
  connectionEpoch: number;
  setConnectionEpoch: (value: number) => void;
  isConnected: boolean;
  setIsConnected: (value: boolean) => void;
  isConnecting: boolean;
  setIsConnecting: (value: boolean) => void;
  isTessirodOnline: boolean;
  setIsTessirodOnline: (value: boolean) => void;
  /**
   * Why the link is down, kept until it connects or is rebuilt, so the
   * screen can say so after the console has moved on; null while it is up
   * or has not failed.
   */
  linkFault: LinkFault | null;
  setLinkFault: (value: LinkFault | null) => void;
  /** The current socket, for every part that emits. */
  socketRef: LinkRef<LinkSocket | null>;
  /** The control screen's pending relink, cleared by the link's teardown. */
  relinkTimerRef: LinkRef<ReturnType<typeof setTimeout> | null>;
}

/** The last failure of the link, and whether it has stopped retrying by itself. */
export interface LinkFault {
  reason: string;
  gaveUp: boolean;
}

/** What `RobotLink` asks of the window and the document. */
export interface PageEnvironment {
  window: Pick<EventTarget, "addEventListener" | "removeEventListener">;
  document: Pick<EventTarget, "addEventListener" | "removeEventListener"> & {
    readonly hidden: boolean;
  };
}
