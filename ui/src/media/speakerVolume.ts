import { avStatus, defaultVolume, isPercent } from "./protocol";
import { mediaText } from "./signalLimits";
import type { P4AvState } from "./types";

/** Quiet time after the last slider move before the volume is sent. */
export const volumeDebounceMs = 90;

/** Time the robot has to confirm a volume before the page falls back. */
export const volumeAckMs = 1_500;

/** What the volume control needs of the session that owns it. */
export interface VolumeHost {
  /** The current session's id, or null without a session. */
  sessionId(): string | null;
  send(sessionId: string, percent: number): void;
  state(): Pick<P4AvState, "volume" | "requestedVolume">;
  publish(patch: Partial<P4AvState>): void;
}

type Timer = ReturnType<typeof setTimeout> | null;

/**
 * The robot speaker's volume: requests are debounced, and each must be
 * confirmed by the robot, through its answer or its telemetry, or the page
 * falls back to the last confirmed volume.
 */
export class SpeakerVolume {
  private pending = false;
  private sendTimer: Timer = null;
  private ackTimer: Timer = null;

  constructor(private readonly host: VolumeHost) {}

  /** Asks for `percent`; quick moves send only the last value, after 90 ms of quiet. */
  request(percent: number): void {
    if (!isPercent(percent) || this.host.sessionId() === null) return;
    this.stopTimers();
    this.pending = true;
    this.host.publish({ requestedVolume: percent });
    this.sendTimer = setTimeout(() => {
      this.sendTimer = null;
      const sessionId = this.host.sessionId();
      if (sessionId === null) return;
      this.host.send(sessionId, percent);
      this.ackTimer = setTimeout(() => {
        this.ackTimer = null;
        if (!this.pending) return;
        this.pending = false;
        this.host.publish({
          requestedVolume: this.host.state().volume ?? defaultVolume,
          status: avStatus.volumeNotConfirmed,
        });
      }, volumeAckMs);
    }, volumeDebounceMs);
  }

  /** The robot's `audio:volume_state` for the current session. */
  answer(payload: Record<string, unknown>): void {
    const percent = payload.percent;
    if (payload.success === true && isPercent(percent)) {
      // An answer to an older request: the robot has that volume now, but a
      // newer request is still on its way.
      if (this.pending && percent !== this.host.state().requestedVolume) {
        this.host.publish({ volume: percent });
        return;
      }
      this.settle(percent);
      return;
    }
    this.pending = false;
    this.cancelAck();
    const reason = mediaText(payload.reason);
    const { volume, requestedVolume } = this.host.state();
    this.host.publish({
      requestedVolume: volume ?? requestedVolume,
      status:
        reason === "" ? avStatus.speakerUnavailable : `${avStatus.speakerUnavailable}: ${reason}`,
    });
  }

  /** The robot's telemetry reported its volume. */
  confirm(percent: number): void {
    if (this.host.sessionId() === null || !isPercent(percent)) return;
    if (this.pending && percent !== this.host.state().requestedVolume) return;
    this.settle(percent);
  }

  /** Forgets the request and stops both timers. */
  cancel(): void {
    this.pending = false;
    this.stopTimers();
  }

  private stopTimers(): void {
    if (this.sendTimer !== null) clearTimeout(this.sendTimer);
    this.sendTimer = null;
    this.cancelAck();
  }

  private settle(percent: number): void {
    this.pending = false;
    this.cancelAck();
    this.host.publish({ volume: percent, requestedVolume: percent });
  }

  private cancelAck(): void {
    if (this.ackTimer !== null) clearTimeout(this.ackTimer);
    this.ackTimer = null;
  }
}
