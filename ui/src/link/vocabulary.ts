import { cutText } from "../foundation/intakeLimits";

/** Events of the robot link. "out" events go from the page to the hub. */
export const linkEvents = {
  authWendrell: "auth_wendrell",
  leaseState: "lease_state",
  authState: "auth_state",
  timeSync: "time:sync",
  status: "tessirod_status",
  telemetry: "tessirod_telemetry",
  plainTelemetry: "telemetry",
  hardwareProfiles: "hardware_profiles",
  hardwareProfileSync: "hardware_profile_sync",
  hardwareProfileResult: "hardware_profile_result",
  profileCommand: "profile_command",
  wendrellCommand: "wendrell_command",
  video: "quorvane:video",
  videoDiscover: "video:discover",
} as const;

/** The lines the link writes into the event log. */
export const linkLog = {
  connecting: "CONTROL LINK // CONNECTING",
  established: "CONTROL LINK // HUB CHANNEL ESTABLISHED",
  unreachable: (message: string) => `CONTROL LINK // HUB UNREACHABLE // ${message}`,
  lost: (reason: string) => `CONTROL LINK // CONNECTION LOST // ${reason}`,
  gaveUp: "CONTROL LINK // RETRIES EXHAUSTED // PRESS RELINK TO RETRY",
  onlineByTelemetry: (robotId: string) => `TARGET ${robotId} // ONLINE (LIVE TELEMETRY)`,
  status: (robotId: string, status: string) => `TARGET ${robotId} // ${status.toUpperCase()}`,
  denied: (error: string) => `CONTROL DENIED // ${error.toUpperCase()}`,
} as const;

/** What a denial shows when the hub gave no reason. */
export const deniedWithoutReason = "INVALID";

/**
 * Longest hub text (a status, a refusal's reason, a connection error or
 * disconnect reason) that the log and the screen's fault line show: the
 * length the control setup allows a service message, ample for any reason a
 * hub gives, and short enough that a hub sending megabytes of text never has
 * them upper-cased, stored and laid out.
 */
export const hubTextLength = 160;

/**
 * A hub value shown in the log, as plain text, cut to `hubTextLength`. Texts
 * pass otherwise as they are (the log renders text, never markup); anything
 * else shows as nothing rather than as an object's internals.
 */
export function hubText(value: unknown): string {
  if (typeof value === "string") return cutText(value, hubTextLength, "robot hub text");
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

/** The conditions under which drive input may act on the robot. */
export interface ControlConditions {
  /** The gate holds an open grant that allows control. */
  gateControl: boolean;
  robotOnline: boolean;
  setupReady: boolean;
  exiting: boolean;
  standBy: boolean;
  /** The shown robot's lease allows use. */
  leaseOpen: boolean;
  /** The hub is synchronising the robot's hardware profiles. */
  profilesPending: boolean;
}

/**
 * The one rule for "control enabled", used by every handler that sets it, so
 * no path can enable control under weaker conditions than another.
 */
export function controlEnabled(conditions: ControlConditions): boolean {
  return (
    conditions.gateControl &&
    conditions.robotOnline &&
    conditions.setupReady &&
    !conditions.exiting &&
    !conditions.standBy &&
    conditions.leaseOpen &&
    !conditions.profilesPending
  );
}
