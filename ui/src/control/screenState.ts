// What the control screen derives from its parts on every render: the record
// its lease is read from, when controls may act, what the header says about
// the link, the lease clock, and the robot selector's labels and placement.
// Pure, so that each rule is a table in its tests.

import { formatCountdown } from "../account";
import type { RobotRecord } from "../foundation/records";
import { parseIsoInstant } from "../foundation/isoTime";
import { tormvaleTimeParts } from "../foundation/tormvaleTime";
import type { LeaseState, LeaseWindow, ProfileSync } from "../link";
import { computeLeasePhase } from "./leasePhase";
import type { LeasePhase, LeasePhaseName } from "./types";

/**
 * The record the screen's lease is read from: the hub's grant overrides the
 * roster's dates, because it is the hub that opens and closes control.
 */
export function effectiveRecord(robot: RobotRecord, leaseState: LeaseState | null): RobotRecord {
  if (leaseState === null) return robot;
  const basis = leaseState.accessBasis;
  const lease = leaseState.lease;
  if (
    lease !== null &&
    (basis === "renter" || (basis === null && robot.accessBasis === "renter"))
  ) {
    return {
      ...robot,
      accessBasis: "renter",
      leaseId: lease.leaseId,
      accessStartsAt: lease.startedAt,
      expiresAt: lease.expiresAt,
    };
  }
  if (basis === "operator" || basis === "registrar") return { ...robot, accessBasis: basis };
  return robot;
}

/**
 * The lease this client watches without control after a new grant: the
 * grant's lease when it allows observing, none when it allows control, and
 * otherwise unchanged.
 */
export function nextObservedLease(
  current: LeaseWindow | null,
  leaseState: LeaseState | null,
): LeaseWindow | null {
  if (leaseState?.canObserve === true && leaseState.lease !== null) return leaseState.lease;
  if (leaseState?.canControl === true) return null;
  return current;
}

/** Everything the control flags are derived from. */
export interface ControlConditionsInput {
  isConnected: boolean;
  hasControlGrant: boolean;
  isTessirodOnline: boolean;
  isExiting: boolean;
  /** The lease phase allows control. */
  leaseOpen: boolean;
  isFeedPaused: boolean;
  /** The control setup service has finished loading. */
  setupLoaded: boolean;
  /** The saved setup's revision; 0 means nothing is saved. */
  savedRevision: number;
  profileSync: ProfileSync | null;
}

export interface ControlFlags {
  /** The robot can be acted on at all: linked, granted, online, in its window, not leaving. */
  targetAvailable: boolean;
  /** Media may be controlled: the target is available and stand-by is off. */
  mediaControl: boolean;
  /** A saved setup binds the controls. */
  setupReady: boolean;
  /** Drive, lights, servo and shortcuts may act. */
  canControl: boolean;
}

/** The single rule for when the control screen's controls may act. */
export function controlFlags(input: ControlConditionsInput): ControlFlags {
  const targetAvailable =
    input.isConnected &&
    input.hasControlGrant &&
    input.isTessirodOnline &&
    !input.isExiting &&
    input.leaseOpen;
  const mediaControl = targetAvailable && !input.isFeedPaused;
  const setupReady = input.setupLoaded && input.savedRevision > 0;
  const canControl = mediaControl && setupReady && input.profileSync?.state !== "pending";
  return { targetAvailable, mediaControl, setupReady, canControl };
}

/** Everything the video console's layers are derived from. */
export interface VideoConditionsInput {
  /** The robot's session announced itself. */
  p4Available: boolean;
  /** The board is known to be P4. */
  p4Hardware: boolean;
  /** A board is known for the robot. */
  boardKnown: boolean;
  /** The session shows a video track. */
  p4Video: boolean;
  /** A JPEG frame has been drawn since the last clear. */
  jpegVideo: boolean;
  /** JPEG frames drawn in the last second. */
  jpegFps: number;
  /** The robot's reported stream rate, or null. */
  p4StreamFps: number | null;
  isFeedPaused: boolean;
  leaseOpen: boolean;
  observation: boolean;
}

export interface VideoFlags {
  /** The robot's media goes over WebRTC. */
  p4Capable: boolean;
  p4VideoHidden: boolean;
  canvasHidden: boolean;
  showPlaceholder: boolean;
  /** The media panel shows the last log line; the video then shows none, except in observation. */
  consoleDisplay: boolean;
  /** The event log's last line belongs at the bottom of the video. */
  showsStreamLog: boolean;
  /** The frame rate of the head-up display, or null. */
  hudFps: number | null;
}

/** Which of the video console's layers show, and the frame rate the instruments read. */
export function videoFlags(input: VideoConditionsInput): VideoFlags {
  const p4Capable = input.p4Available || input.p4Hardware;
  const showing = !input.isFeedPaused && input.leaseOpen;
  const consoleDisplay = !input.boardKnown || p4Capable;
  let hudFps: number | null = null;
  if (!input.isFeedPaused) {
    if (p4Capable) hudFps = input.p4Video ? input.p4StreamFps : null;
    else if (input.jpegVideo && input.jpegFps > 0) hudFps = input.jpegFps;
  }
  return {
    p4Capable,
    p4VideoHidden: !p4Capable || !input.p4Video || !showing,
    canvasHidden: p4Capable || !input.jpegVideo || !showing,
    showPlaceholder: (p4Capable ? !input.p4Video : !input.jpegVideo) && showing,
    consoleDisplay,
    showsStreamLog: input.observation || !consoleDisplay,
    hudFps,
  };
}

export type LinkTone = "linking" | "online" | "offline";

/**
 * The selector's link status: its text and tone. A link that is down says
 * why, the console's line about it being soon pushed out by others, and one
 * that has given up says that RELINK tries again.
 */
export function linkStatus(state: {
  isExiting: boolean;
  isConnecting: boolean;
  isConnected: boolean;
  isTessirodOnline: boolean;
  linkFault?: { reason: string; gaveUp: boolean } | null;
}): { label: string; tone: LinkTone } {
  const tone: LinkTone =
    state.isExiting || state.isConnecting
      ? "linking"
      : state.isTessirodOnline
        ? "online"
        : "offline";
  if (state.isExiting) return { label: "STANDING DOWN", tone };
  if (state.isConnecting) return { label: "LINKING", tone };
  if (state.isTessirodOnline) return { label: "DEVICE ONLINE", tone };
  if (state.isConnected) return { label: "DEVICE OFFLINE", tone };
  const fault = state.linkFault ?? null;
  if (fault?.gaveUp) return { label: "LINK OFFLINE // RELINK TO RETRY", tone };
  if (fault !== null) return { label: `LINK OFFLINE // ${fault.reason.toUpperCase()}`, tone };
  return { label: "LINK OFFLINE", tone };
}

export type LeaseClockStage = "pending" | "active" | "warning" | "final" | "ended";

/** Left in the lease when the clock turns amber, and when it asks to park. */
export const warningAtMs = 300_000;
export const finalAtMs = 60_000;

export function leaseClockStage(lease: LeasePhase): LeaseClockStage {
  if (lease.phase === "pending") return "pending";
  if (lease.phase !== "active") return "ended";
  if (lease.remainingMs <= finalAtMs) return "final";
  if (lease.remainingMs <= warningAtMs) return "warning";
  return "active";
}

export const leaseClockCaptions: Readonly<Record<LeaseClockStage, string>> = {
  pending: "CONTROL OPENS IN",
  active: "SESSION ENDS IN",
  warning: "SESSION ENDS IN",
  final: "PARK THE TESSIROD",
  ended: "SESSION ENDED",
};

/** The clock's countdown: the time left rounded up to the next whole second. */
export function leaseCountdown(remainingMs: number): string {
  return formatCountdown(Math.ceil(Math.max(0, remainingMs) / 1000) * 1000);
}

/** The ring's radius in its 36 x 36 box. */
export const ringRadius = 15;

/** The ring's share of a full circle: the remaining share while active, full while pending. */
export function ringShare(lease: LeasePhase): number {
  if (lease.phase === "active") return lease.remainingShare;
  if (lease.phase === "pending") return 1;
  return 0;
}

/** The ring's dash pattern: the arc and the circumference, two decimals each. */
export function ringDash(share: number): string {
  const circumference = 2 * Math.PI * ringRadius;
  return `${(circumference * share).toFixed(2)} ${circumference.toFixed(2)}`;
}

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** A lease span in whole minutes rounded up: "2D 05H" from a day on, else "05H 07M". */
export function formatLeaseSpan(ms: number): string {
  const minutes = Math.max(0, Math.ceil(ms / 60_000));
  const days = Math.floor(minutes / 1440);
  const hours = Math.floor((minutes % 1440) / 60);
  if (days > 0) return `${days}D ${twoDigits(hours)}H`;
  return `${twoDigits(hours)}H ${twoDigits(minutes % 60)}M`;
}

export type RobotStateTone = "lease" | "offline" | "online" | "maintenance";

const availabilityText: Readonly<Record<RobotRecord["availability"], string>> = {
  online: "ONLINE",
  offline: "OFFLINE",
  maintenance: "MAINTENANCE",
};

/** A listed robot's state in the selector: its lease when rented, else its availability. */
export function robotStateLabel(
  robot: RobotRecord,
  nowMs: number,
): { tone: RobotStateTone; text: string } {
  const lease = computeLeasePhase(robot, nowMs);
  switch (lease.phase) {
    case "pending":
      return { tone: "lease", text: `OPENS IN ${formatLeaseSpan(lease.remainingMs)}` };
    case "active":
      return { tone: "lease", text: `LEASE ${formatLeaseSpan(lease.remainingMs)}` };
    case "ended":
      return { tone: "offline", text: "LEASE ENDED" };
    case "standing":
      return { tone: robot.availability, text: availabilityText[robot.availability] };
  }
}

/** Margin kept between the selector's list and the window's edges. */
const listMargin = 12;
const listMinWidth = 360;
const listMaxWidth = 460;
/** Gap between the trigger and the list under it. */
const listGap = 10;

/** Where the selector's list sits, in window coordinates, under its trigger. */
export function selectorPlacement(
  trigger: { left: number; bottom: number; width: number },
  windowWidth: number,
): { left: number; top: number; width: number } {
  const width = Math.min(listMaxWidth, Math.max(listMinWidth, trigger.width));
  const left = Math.max(listMargin, Math.min(trigger.left, windowWidth - width - listMargin));
  return { left, top: trigger.bottom + listGap, width };
}

/** Hours and minutes of an instant in maker time, "--:--" when there is none. */
export function makerClockTime(iso: string | null | undefined): string {
  const ms = typeof iso === "string" && iso !== "" ? parseIsoInstant(iso) : null;
  if (ms === null || !Number.isFinite(ms)) return "--:--";
  const { hours, minutes } = tormvaleTimeParts(ms, "tormvale");
  return `${twoDigits(hours)}:${twoDigits(minutes)}`;
}

/** Whether a lease phase shows the lease screen over the video. */
export function showsLeaseScreen(phase: LeasePhaseName): phase is "pending" | "ended" {
  return phase === "pending" || phase === "ended";
}
