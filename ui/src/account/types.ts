import type { OperatorProfile, RobotRecord } from "../foundation/records";

/**
 * What the page reads from a session token's payload. Each key is present
 * only when its value is usable: texts trimmed and non-empty, times finite.
 */
export interface TokenClaims {
  /** The account subject. */
  supertokens_id?: string;
  name?: string;
  email?: string;
  /** Expiry, in seconds since the epoch. */
  exp?: number;
  /** Issue time, in seconds since the epoch. */
  iat?: number;
}

/** The pending sign-in attempt's state: 64 lower-case hexadecimal digits. */
export type SignInAttempt = string;

/** Whole seconds of server time of the last sign-out; 0 for none. */
export type LogoutStamp = number;

/** A sign-in callback as read from a callback URL. */
export interface AuthCallback {
  /** The session token, trimmed. */
  token: string;
  /** The attempt's state the callback carries, or null when it carries none. */
  state: string | null;
}

/** The sign-in diagnostic events the shell accepts and logs. */
export type AuthDiagnosticEvent =
  | "window_opened"
  | "window_failed"
  | "browser_opening"
  | "browser_launched"
  | "browser_launch_failed"
  | "session_cleared"
  | "profile_request"
  | "profile_loaded"
  | "profile_rejected"
  | "profile_failed"
  | "roster_request"
  | "roster_loaded"
  | "roster_rejected"
  | "roster_failed"
  | "callback_received"
  | "callback_invalid_url"
  | "callback_invalid_credential"
  | "callback_unmatched_attempt"
  | "callback_duplicate"
  | "callback_accepted"
  | "deep_link_listener_ready"
  | "deep_link_listener_failed";

/** The outcome of testing one callback: the event to record, and the token when it is taken. */
export type CallbackVerdict =
  | {
      event: "callback_invalid_url" | "callback_invalid_credential" | "callback_unmatched_attempt";
    }
  | { event: "callback_accepted"; token: string };

/** The account data the session shows; replaced as a whole on every change. */
export interface SessionSnapshot {
  token: string | null;
  profile: OperatorProfile | null;
  robots: readonly RobotRecord[];
  robotsLoaded: boolean;
  /**
   * True when the service ended the last session (it refused the token) and
   * no sign-in or sign-out has happened since, so the menu can say why the
   * operator finds themselves signed out.
   */
  endedByService: boolean;
}

/** The changes a running profile and roster load may make to the session. */
export type SessionDataPatch = Partial<Omit<SessionSnapshot, "token" | "endedByService">>;

/**
 * One profile and roster load, started for one token. Once the load is
 * superseded (another token, a sign-out, the hook unmounted) its signal is
 * aborted and every call on it does nothing.
 */
export interface SessionLoad {
  readonly token: string;
  readonly signal: AbortSignal;
  /** False once a newer load or a sign-out has replaced this one. */
  isCurrent(): boolean;
  /** Shows newly loaded account data. */
  update(patch: SessionDataPatch): void;
  /** The service rejected the token (401 or 403): the session ends. */
  reject(): void;
}

/**
 * Where the session gets the operator's profile and robot roster. The
 * session decides when loads start and stop; the source decides how they
 * are made and cached.
 */
export interface SessionDataSource {
  /** The cached profile of the token's account, or null. */
  cachedProfile(token: string): OperatorProfile | null;
  /** The cached roster of the token's account, empty when none. */
  cachedRobots(token: string): readonly RobotRecord[];
  /** Removes the profile, badge and roster caches. */
  clearCaches(): void;
  /** Starts loading the profile and roster for the load's token. */
  load(load: SessionLoad): void;
}

/** The operator's session as the application root reads it. */
export interface AuthSession {
  authToken: string | null;
  /** True when the token names an account subject. */
  isAuthenticated: boolean;
  /** The profile's name, else the token's name claim; null when neither is usable. */
  operatorName: string | null;
  profile: OperatorProfile | null;
  robots: readonly RobotRecord[];
  robotsLoading: boolean;
  robotsLoaded: boolean;
  /** True when the service, not the operator, ended the last session. */
  sessionEndedByService: boolean;
  /** Signs out when signed in, else starts a sign-in. */
  toggleAuthentication: () => Promise<void>;
  /** Ends the session if that token is still the current one. */
  rejectSession: (token: string) => void;
}

// The account records are shared with the application root, which hands them
// between its screens; they are defined once, beside the root.
export type {
  AccessBasis,
  EntityImage,
  MarquelleArtwork,
  OperatorProfile,
  RobotAvailability,
  RobotRecord,
} from "../foundation/records";

// The rental desk's records: leases, week schedules and the test-drive robots.
export type { TestDriveBooking } from "../foundation/records";
export type {
  DemoFleetRobot,
  RentalAgreement,
  RentalDeviceKind,
  RentalMode,
  RentalStatus,
  ScheduleDay,
  ScheduleSlot,
} from "./rentalTypes";
