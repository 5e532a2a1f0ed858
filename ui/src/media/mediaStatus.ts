// The event-log line of the robot session's status.

import { avStatus } from "./protocol";
import type { P4AvState } from "./types";

const statusLines: Readonly<Record<string, string>> = {
  [avStatus.disconnected]: "MEDIA // DISCONNECTED",
  [avStatus.iceLost]: "MEDIA // LOST // CHECK ICE/TURN",
  [avStatus.connecting]: "MEDIA // CONNECTING",
  [avStatus.reconnecting]: "MEDIA // RECONNECTING",
  [avStatus.speakerUnavailable]: "AUDIO // ROBOT SPEAKER UNAVAILABLE",
  [avStatus.robotAudioConnected]: "AUDIO // ROBOT MIC ON",
  [avStatus.microphoneMuted]: "AUDIO // ROBOT MIC MUTED",
  [avStatus.robotAudioBlocked]: "AUDIO // ROBOT MIC BLOCKED // PRESS MIC",
  [avStatus.robotAudioUnavailable]: "AUDIO // ROBOT MIC UNAVAILABLE",
  [avStatus.volumeNotConfirmed]: "AUDIO // VOLUME NOT CONFIRMED",
  "Operator observation connected": "VIDEO // OBSERVATION CONNECTED",
  "Waiting for renter video": "VIDEO // WAITING FOR RENTER",
};

function lineOf(status: string): string | undefined {
  return Object.hasOwn(statusLines, status) ? statusLines[status] : undefined;
}

/** What the event log says about a session state. */
export function mediaStatusText(
  state: Pick<P4AvState, "profileError" | "status" | "profile">,
): string {
  if (state.profileError !== null) {
    const word = state.profileError.trim().split(/\s+/)[0] ?? "";
    return `VIDEO // ${word.toUpperCase()} UNAVAILABLE`;
  }
  if (state.status === avStatus.videoConnected) {
    return `VIDEO // ${state.profile.toUpperCase()} CONNECTED`;
  }
  const colon = state.status.indexOf(":");
  return (
    lineOf(state.status) ??
    (colon >= 0 ? lineOf(state.status.slice(0, colon)) : undefined) ??
    state.status.toUpperCase()
  );
}
