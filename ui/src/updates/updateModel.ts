// The update panel's rules as plain functions: the stand-by judgement, the
// texts of its two lines and the progress arithmetic.

import type { DownloadEvent } from "../bridge";
import type { DownloadProgress, GateRobot, GateState, UpdatePhase } from "./types";

export const UpdateTexts = {
  signIn: "Sign in to verify all devices before installing an update.",
  rosterFailed: "Could not verify the device list. Check your connection and try again.",
  installedOnly: "Updates are available in installed builds only.",
  checkFailed: "Could not check for updates.",
  installFailed: "Update could not be installed.",
  // After a successful install the new program is on disk; saying that the
  // update failed would be wrong and would send the operator to install again.
  restartFailed:
    "The update is installed, but QUORVANE could not restart. Restart QUORVANE to use the new version.",
  developmentBuild: "Development build",
  unknownVersion: "Unknown",
  noVersionYet: "—",
} as const;

/** The phases in which the panel's buttons wait. */
export function isBusy(phase: UpdatePhase): boolean {
  return (
    phase === "checking" ||
    phase === "verifying" ||
    phase === "downloading" ||
    phase === "installing" ||
    phase === "restart"
  );
}

/** Judges the roster: blocked by every robot not in STANDBY, in roster order. */
export function judgeStandby(
  roster: readonly GateRobot[],
  isStandby: (robotId: string) => boolean,
): GateState {
  const devices = roster.map(({ id, name }) => ({ id, name }));
  const blockers = devices.filter((robot) => !isStandby(robot.id));
  return blockers.length > 0
    ? { kind: "blocked", devices, blockers }
    : { kind: "ready", count: devices.length };
}

export function statusLine(phase: UpdatePhase, offerVersion: string | null, error: string): string {
  switch (phase) {
    case "idle":
      return "Check for the latest release.";
    case "checking":
      return "Checking for updates…";
    case "current":
      return "You are up to date.";
    case "available":
      return `Version ${offerVersion ?? ""} is available.`;
    case "verifying":
      return "Verifying that all devices are in STANDBY…";
    case "downloading":
      return "Downloading signed update…";
    case "installing":
      return "Installing update…";
    case "restart":
      return "Restarting QUORVANE…";
    case "error":
      return error;
  }
}

export function standbyLine(gate: GateState): string {
  switch (gate.kind) {
    case "checking":
      return "Checking device STANDBY status…";
    case "unavailable":
      return gate.reason;
    case "ready":
      return gate.count === 0
        ? "No devices assigned. Update installation is available."
        : `All ${gate.count} devices are in STANDBY. Update installation is available.`;
    case "blocked": {
      const names = gate.blockers.map((robot) => (robot.name === "" ? robot.id : robot.name));
      return `Set all devices to STANDBY first (${gate.blockers.length} of ${gate.devices.length} remaining): ${names.join(", ")}.`;
    }
  }
}

export const noProgress: DownloadProgress = { received: 0, total: null, progress: null };

/** The progress after one download event. */
export function applyDownloadEvent(
  state: DownloadProgress,
  event: DownloadEvent,
): DownloadProgress {
  switch (event.event) {
    case "Started": {
      const total = event.data.contentLength ?? null;
      return { received: 0, total, progress: total !== null && total !== 0 ? 0 : null };
    }
    case "Progress": {
      const received = state.received + event.data.chunkLength;
      const progress =
        state.total !== null && state.total !== 0
          ? Math.min(100, Math.round((received / state.total) * 100))
          : state.progress;
      return { ...state, received, progress };
    }
    case "Finished":
      return { ...state, progress: 100 };
  }
}

/** An error object's message, else the panel's own text. */
export function failureText(error: unknown, fallback: string): string {
  return error instanceof Error ? error.message : fallback;
}
