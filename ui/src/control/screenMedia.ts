// The control screen's media until the full media hook arrives: the robot's
// WebRTC session on the P4 board, its stream rate and which board the robot
// carries. The legacy JPEG path keeps the inert operations of the seam.

import { readTelemetryNumber, type LinkRef, type LinkSocket, type TelemetryObject } from "../link";
import {
  P4AvSession,
  p4AvDefaults,
  type CloseReason,
  type MediaPlatform,
  type P4AvState,
} from "../media";
import type { ScreenMedia } from "./screenSeams";

/** A reported stream rate older than this no longer shows. */
export const streamRateLifetimeMs = 5_000;

/** A board preset that names the P4 media board. */
export function isP4Board(preset: string): boolean {
  return /p4|tessirod_v05/i.test(preset);
}

/** What the screen shows of its media. Each change is a fresh object. */
export interface ScreenMediaView {
  /** The robot session's state. */
  p4Av: P4AvState;
  /** The board is known to be P4. */
  p4Hardware: boolean;
  /** A board is known for the robot. */
  boardKnown: boolean;
  /** The robot's reported stream rate, rounded, or null. */
  p4StreamFps: number | null;
}

export const initialMediaView: ScreenMediaView = Object.freeze({
  p4Av: p4AvDefaults,
  p4Hardware: false,
  boardKnown: false,
  p4StreamFps: null,
});

export interface P4ScreenMediaOptions {
  robotId: string;
  /** The screen opens in stand-by. */
  initiallyPaused: boolean;
  onChange: (view: ScreenMediaView) => void;
  /** The engine's media objects; the page's own by default. */
  platform?: MediaPlatform;
  /** Milliseconds of a monotonic clock, for the stream rate's age. */
  now?: () => number;
}

/**
 * The media operations of one control screen, for its whole life: one robot
 * session per build of the robot link, created on the link's socket and
 * disposed with it.
 */
export class P4ScreenMedia implements ScreenMedia {
  readonly p4AvailableRef: LinkRef<boolean> = { current: false };
  private view: ScreenMediaView = initialMediaView;
  private session: P4AvSession | null = null;
  /** The board is P4, from a preset or from the robot's own capabilities. */
  private p4Known = false;
  private linkBoardAdopted = false;
  private video: HTMLVideoElement | null = null;
  private paused: boolean;
  private streamRateAt = Number.NEGATIVE_INFINITY;
  private readonly now: () => number;

  constructor(private readonly options: P4ScreenMediaOptions) {
    this.now = options.now ?? (() => performance.now());
    this.paused = options.initiallyPaused;
  }

  /** The video element's ref callback: the element the robot's session fills. */
  readonly setVideoElement = (element: HTMLVideoElement | null): void => {
    this.video = element;
  };

  get current(): ScreenMediaView {
    return this.view;
  }

  readonly attachP4Controller = (socket: LinkSocket): void => {
    const media = this.video;
    if (media === null) return;
    this.session?.dispose();
    this.session = new P4AvSession({
      socket,
      robotId: this.options.robotId,
      media,
      // Asking for the robot's microphone arrives with the MIC key.
      robotMicrophoneRequested: false,
      platform: this.options.platform,
      update: (state) => this.onSessionState(state),
    });
    this.session.setPaused(this.paused);
  };

  readonly detachP4Controller = (): void => {
    this.session?.dispose();
    this.session = null;
    this.p4Known = false;
    this.p4AvailableRef.current = false;
  };

  readonly closeP4Session = (reason: string, permissionReason?: string): void => {
    this.session?.close(true, reason as CloseReason, permissionReason);
  };

  readonly resumeP4Session = (): void => {
    this.session?.resume();
  };

  readonly closeSession = (): void => {
    this.session?.close(true, "manual");
  };

  readonly setFeedPaused = (paused: boolean): void => {
    // The session holds stand-by even before the robot has announced its
    // board, so that no session opens during it. A JPEG board's stream
    // command arrives with the legacy media. Only a change acts: the screen
    // repeats the flag after every change of its own.
    if (paused === this.paused) return;
    this.paused = paused;
    this.session?.setPaused(paused);
  };

  readonly adoptLinkBoard = (preset: string): void => {
    this.linkBoardAdopted = true;
    this.adoptBoard(isP4Board(preset));
  };

  readonly adoptManifestBoard = (preset: string): void => {
    // The link's word on the board outranks the workshop service's.
    if (!this.linkBoardAdopted && preset !== "") this.adoptBoard(isP4Board(preset));
  };

  readonly applyStreamTelemetry = (objects: TelemetryObject[]): void => {
    const volume = readTelemetryNumber(objects, [["audio", "speaker_output_volume_percent"]]);
    if (volume !== null) this.session?.confirmTelemetryVolume(volume);
    const fps = readTelemetryNumber(objects, [["camera", "stream_fps"]]);
    if (fps !== null && fps >= 0) {
      this.streamRateAt = this.now();
      this.publish({ p4StreamFps: Math.round(fps) });
    }
  };

  readonly clearStreamRate = (): void => {
    this.streamRateAt = Number.NEGATIVE_INFINITY;
    this.publish({ p4StreamFps: null });
  };

  /** Called once a second: a stream rate the robot stopped reporting disappears. */
  readonly expireStreamRate = (): void => {
    if (this.view.p4StreamFps !== null && this.now() - this.streamRateAt > streamRateLifetimeMs) {
      this.publish({ p4StreamFps: null });
    }
  };

  // The legacy JPEG board's operations; its media path is not built yet.
  readonly clearVideo = (): void => {};
  readonly drawJpegFrame = (): void => {};
  readonly resumeLegacyMedia = (): void => {};
  readonly stopLegacyStream = (): void => {};
  readonly blankVideo = (): void => {};

  private onSessionState(state: P4AvState): void {
    if (state.available) this.adoptBoard(true);
    this.p4AvailableRef.current = state.available || this.p4Known;
    this.publish({ p4Av: state });
  }

  private adoptBoard(p4: boolean): void {
    this.p4Known = p4;
    this.p4AvailableRef.current = p4;
    this.publish({ p4Hardware: p4, boardKnown: true });
  }

  private publish(patch: Partial<ScreenMediaView>): void {
    const next = { ...this.view, ...patch };
    const same = (Object.keys(patch) as (keyof ScreenMediaView)[]).every(
      (key) => next[key] === this.view[key],
    );
    if (same) return;
    this.view = next;
    this.options.onChange(next);
  }
}
