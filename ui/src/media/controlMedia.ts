// The control screen's media, for its whole life: which board the robot
// carries, the robot's WebRTC session on the P4 board (one per build of the
// robot link), the JPEG frames of the older S3 board drawn on the screen's
// canvas with their camera commands, the robot's microphone, the speaker's
// volume and sounds, the stream rates and the video's shape, and beside each
// robot session the watching of a renter's session by another client.

import type { ControlSettings, Resolution } from "../control/types";
import { fixedQualityLevel, jpegQualityFor, resolutionForP4Profile } from "../control/tables";
import type { ScreenMedia } from "../control/screenSeams";
import {
  linkEvents,
  readTelemetryNumber,
  type LinkRef,
  type LinkSocket,
  type TelemetryObject,
} from "../link";
import {
  decodeWithEngine,
  JpegFramePipeline,
  type DecodedFrame,
  type FrameDecoder,
} from "./jpegFrames";
import { patchChanges } from "../foundation/statePatch";
import { isP4Board, readMediaBoard, writeMediaBoard } from "./mediaBoard";
import { mediaStatusText } from "./mediaStatus";
import { ObserverPeers } from "./observerPeers";
import { P4AvSession } from "./p4AvSession";
import { p4AvDefaults, type CloseReason } from "./protocol";
import { isSpeakerSound } from "./speakerSounds";
import type { LivePublisherHandle, LivePublisherInputs, MediaPlatform, P4AvState } from "./types";

export { isP4Board };

/** What the media shows while this client watches a renter's session. */
export const observationStatus = {
  connected: "Operator observation connected",
  waiting: "Waiting for renter video",
} as const;

/** A reported stream rate older than this no longer shows. */
export const streamRateLifetimeMs = 5_000;

/** What the screen shows of its media. Each change is a fresh object. */
export interface ControlMediaView {
  /** The robot session's state. */
  p4Av: P4AvState;
  /** The board is known to be P4. */
  p4Hardware: boolean;
  /** A board is known for the robot. */
  boardKnown: boolean;
  /** The robot's reported stream rate, rounded, or null. */
  p4StreamFps: number | null;
  /** A JPEG frame has been drawn since the last clear. */
  hasVideo: boolean;
  /** JPEG frames drawn in the last full second. */
  fps: number;
  resolution: Resolution;
  /** The robot's microphone is heard on the page. */
  microphoneEnabled: boolean;
  /** The robot's speaker is on. */
  speakerEnabled: boolean;
  /** 0 to 100. */
  speakerVolume: number;
  soundMenuOpen: boolean;
  /** Width over height of the last video or frame, or null. */
  videoAspect: number | null;
}

/** The saved settings the media starts from. */
export type MediaSettings = Pick<
  ControlSettings,
  "resolution" | "microphoneEnabled" | "speakerEnabled" | "speakerVolume"
>;

export function initialMediaView(robotId: string, settings: MediaSettings): ControlMediaView {
  const board = readMediaBoard(robotId);
  return {
    p4Av: p4AvDefaults,
    p4Hardware: board === "p4",
    boardKnown: board !== null,
    p4StreamFps: null,
    hasVideo: false,
    fps: 0,
    resolution: settings.resolution,
    microphoneEnabled: settings.microphoneEnabled,
    speakerEnabled: settings.speakerEnabled,
    speakerVolume: settings.speakerVolume,
    soundMenuOpen: false,
    videoAspect: null,
  };
}

export interface ControlMediaOptions {
  robotId: string;
  settings: MediaSettings;
  /** The screen opens in stand-by. */
  initiallyPaused: boolean;
  /** The link's current socket, for camera commands. */
  socketRef: LinkRef<LinkSocket | null>;
  pushLog: (message: string) => void;
  onChange: (view: ControlMediaView) => void;
  playClick: () => void;
  /** The engine's media objects; the page's own by default. */
  platform?: MediaPlatform;
  /** Decodes JPEG frames; the engine's own by default. */
  decode?: FrameDecoder;
  /** Milliseconds of a monotonic clock, for the stream rate's age. */
  now?: () => number;
  /** Creates each robot session's live publisher; none by default. */
  createLivePublisher?: (inputs: LivePublisherInputs) => LivePublisherHandle;
}

export class ControlMedia implements ScreenMedia {
  readonly p4AvailableRef: LinkRef<boolean>;
  private view: ControlMediaView;
  private session: P4AvSession | null = null;
  private observers: ObserverPeers | null = null;
  /** The board is P4, from a preset or from the robot's own capabilities. */
  private p4Known: boolean;
  private linkBoardAdopted = false;
  private firstSessionUpdate = true;
  /** The operator asked to hear the robot's microphone; outlives sessions. */
  private audioRequested: boolean;
  private video: HTMLVideoElement | null = null;
  private canvas: HTMLCanvasElement | null = null;
  private paused: boolean;
  private canControl = false;
  private streamRateAt = Number.NEGATIVE_INFINITY;
  private frameCount = 0;
  /** A frame was drawn since the last clear. */
  private firstFrameSeen = false;
  private canvasDrawn = false;
  private lastStatusLine: string | null = null;
  private readonly frames: JpegFramePipeline;
  private readonly now: () => number;

  constructor(private readonly options: ControlMediaOptions) {
    this.now = options.now ?? (() => performance.now());
    this.paused = options.initiallyPaused;
    this.view = initialMediaView(options.robotId, options.settings);
    this.p4Known = this.view.p4Hardware;
    this.p4AvailableRef = { current: this.view.p4Hardware };
    this.audioRequested = options.settings.microphoneEnabled;
    this.frames = new JpegFramePipeline({
      decode: options.decode ?? decodeWithEngine,
      draw: (frame) => this.drawFrame(frame),
    });
  }

  get current(): ControlMediaView {
    return this.view;
  }

  /** The video element's ref callback: the element the robot's session fills. */
  readonly setVideoElement = (element: HTMLVideoElement | null): void => {
    this.video = element;
  };

  /** The frame canvas's ref callback. */
  readonly setCanvasElement = (element: HTMLCanvasElement | null): void => {
    this.canvas = element;
  };

  /** The screen's media-control test; the MIC key and the resolution keys follow it. */
  readonly setCanControl = (canControl: boolean): void => {
    this.canControl = canControl;
  };

  // ---- Board -------------------------------------------------------------

  readonly adoptLinkBoard = (preset: string): void => {
    this.linkBoardAdopted = true;
    this.adoptBoard(isP4Board(preset));
  };

  readonly adoptManifestBoard = (preset: string): void => {
    // The link's word on the board outranks the workshop service's.
    if (!this.linkBoardAdopted && preset !== "") this.adoptBoard(isP4Board(preset));
  };

  private adoptBoard(p4: boolean): void {
    this.p4Known = p4;
    this.p4AvailableRef.current = p4;
    writeMediaBoard(this.options.robotId, p4 ? "p4" : "s3");
    this.publish({ p4Hardware: p4, boardKnown: true });
  }

  // ---- The P4 session ----------------------------------------------------

  readonly attachP4Controller = (socket: LinkSocket): void => {
    const media = this.video;
    if (media === null) return;
    this.session?.dispose();
    this.firstSessionUpdate = true;
    this.session = new P4AvSession({
      socket,
      robotId: this.options.robotId,
      media,
      robotMicrophoneRequested: this.audioRequested,
      platform: this.options.platform,
      update: (state) => this.onSessionState(state),
      createLivePublisher: this.options.createLivePublisher,
    });
    this.session.setPaused(this.paused);
    this.observers?.dispose();
    this.observers = new ObserverPeers({
      socket,
      robotId: this.options.robotId,
      media,
      platform: this.options.platform,
      update: (viewing) => this.onObservation(viewing),
    });
  };

  readonly detachP4Controller = (): void => {
    this.session?.dispose();
    this.session = null;
    this.observers?.dispose();
    this.observers = null;
    this.p4Known = false;
    this.firstSessionUpdate = true;
    this.p4AvailableRef.current = false;
  };

  readonly closeP4Session = (reason: string, permissionReason?: string): void => {
    this.observers?.close();
    this.session?.close(true, reason as CloseReason, permissionReason);
  };

  readonly resumeP4Session = (): void => {
    this.session?.resume();
    this.observers?.resume();
  };

  readonly closeSession = (): void => {
    this.closeP4Session("manual");
  };

  readonly setFeedPaused = (paused: boolean): void => {
    // The session holds stand-by even before the robot has announced its
    // board, so that no session opens during it. Only a change reaches the
    // session: the screen repeats the flag after every change of its own.
    if (paused !== this.paused) {
      this.paused = paused;
      this.session?.setPaused(paused);
    }
    this.sendWendrellCommand("camera:stream", paused ? 0 : 1);
  };

  private onSessionState(state: P4AvState): void {
    if (state.available) this.adoptBoard(true);
    const available = state.available || this.p4Known;
    this.p4AvailableRef.current = available;
    // While another client's video shows, its flag and status stand.
    const shown =
      this.observers?.viewing === true
        ? { ...state, video: this.view.p4Av.video, status: this.view.p4Av.status }
        : state;
    const patch: Partial<ControlMediaView> = { p4Av: shown };
    if (available) {
      if (this.firstSessionUpdate) {
        patch.microphoneEnabled = false;
        patch.speakerEnabled = false;
      }
      this.firstSessionUpdate = false;
      patch.microphoneEnabled = state.robotMicrophoneEnabled;
      patch.speakerVolume = state.requestedVolume;
      if (state.volume !== null) patch.speakerEnabled = state.volume > 0;
      else if (!state.speakerReady) patch.speakerEnabled = false;
      const resolution = resolutionForP4Profile(state.profile);
      if (resolution !== null) patch.resolution = resolution;
    }
    this.publish(patch);
    this.logStatus();
  }

  /** A viewer reports whether the renter's video shows. */
  private onObservation(viewing: boolean): void {
    this.publish({
      p4Av: {
        ...this.view.p4Av,
        available: true,
        video: viewing,
        status: viewing ? observationStatus.connected : observationStatus.waiting,
      },
    });
    this.logStatus();
  }

  /** Writes the media's status to the event log when its line changed. */
  private logStatus(): void {
    const state = this.view.p4Av;
    if (!state.available) return;
    const line = mediaStatusText(state);
    if (line !== this.lastStatusLine) {
      this.lastStatusLine = line;
      this.options.pushLog(line);
    }
  }

  // ---- Robot audio and speaker -------------------------------------------

  /** The MIC key: the robot's microphone heard on the page, or not. */
  readonly toggleMicrophone = (): void => {
    if (!this.canControl || !this.p4AvailableRef.current) return;
    this.options.playClick();
    if (this.audioRequested) {
      this.audioRequested = false;
      this.session?.disableRobotAudio();
      return;
    }
    this.audioRequested = true;
    const session = this.session;
    if (session === null) return;
    void session.enableRobotAudio().then((enabled) => {
      if (!enabled && this.session === session) this.audioRequested = false;
    });
  };

  readonly changeSpeakerVolume = (value: number): void => {
    if (!this.p4AvailableRef.current || !Number.isFinite(value)) return;
    const volume = Math.min(100, Math.max(0, Math.round(value)));
    this.publish({ speakerVolume: volume });
    this.session?.setVolume(volume);
  };

  /** Plays one of the page's speaker sounds through the robot; any other address is refused. */
  readonly playSound = (url: string): void => {
    if (!isSpeakerSound(url)) return;
    void this.session?.playSound(url);
  };

  readonly stopSound = (): void => {
    this.session?.stopSound();
  };

  readonly setSoundMenuOpen = (open: boolean): void => {
    this.publish({ soundMenuOpen: open });
  };

  // ---- Stream rates and telemetry ----------------------------------------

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
    this.frameCount = 0;
    this.publish({ p4StreamFps: null, fps: 0 });
  };

  /** Called once a second: the JPEG frame rate, and a P4 rate the robot stopped reporting disappears. */
  readonly tick = (): void => {
    const patch: Partial<ControlMediaView> = { fps: this.frameCount };
    this.frameCount = 0;
    if (this.view.p4StreamFps !== null && this.now() - this.streamRateAt > streamRateLifetimeMs) {
      patch.p4StreamFps = null;
    }
    this.publish(patch);
  };

  // ---- Video shape -------------------------------------------------------

  readonly updateVideoDimensions = (width: number, height: number): void => {
    if (!Number.isFinite(width) || !Number.isFinite(height) || width <= 0 || height <= 0) return;
    this.publish({ videoAspect: width / height });
  };

  // ---- The JPEG path -----------------------------------------------------

  readonly drawJpegFrame = (payload: unknown, isDisposed: () => boolean): void => {
    const mayDraw = () => !isDisposed() && !this.paused && !this.p4AvailableRef.current;
    if (!mayDraw()) return;
    this.frames.push(payload, mayDraw);
  };

  private drawFrame(frame: DecodedFrame): void {
    const canvas = this.canvas;
    if (canvas !== null) {
      if (canvas.width !== frame.width || canvas.height !== frame.height) {
        canvas.width = frame.width;
        canvas.height = frame.height;
      }
      this.updateVideoDimensions(frame.width, frame.height);
      canvas.getContext("2d")?.drawImage(frame, 0, 0);
      this.canvasDrawn = true;
      this.frameCount += 1;
    }
    if (!this.firstFrameSeen) {
      this.firstFrameSeen = true;
      this.publish({ hasVideo: true });
    }
  }

  /** Asks the legacy camera for its stream as the screen stands: on or off, rate, size, quality. */
  readonly resumeLegacyMedia = (socket: LinkSocket): void => {
    if (this.p4AvailableRef.current) return;
    const commands: [string, string][] = [
      ["camera:stream", this.paused ? "0" : "1"],
      ["camera:fps", "30"],
      ["camera:framesize", String(this.view.resolution)],
      ["camera:quality", String(jpegQualityFor(fixedQualityLevel))],
    ];
    for (const [event, payload] of commands) {
      socket.emit(linkEvents.wendrellCommand, {
        tessirod_id: this.options.robotId,
        event,
        payload,
      });
    }
  };

  readonly sendWendrellCommand = (event: string, value: string | number): void => {
    const socket = this.options.socketRef.current;
    if (socket?.connected !== true || this.p4AvailableRef.current) return;
    socket.emit(linkEvents.wendrellCommand, {
      tessirod_id: this.options.robotId,
      event,
      payload: String(value),
    });
  };

  readonly stopLegacyStream = (): void => {
    this.sendWendrellCommand("camera:stream", 0);
  };

  readonly changeResolution = (code: Resolution): void => {
    if (!this.canControl || this.p4AvailableRef.current) return;
    this.options.playClick();
    this.publish({ videoAspect: null, resolution: code });
    this.sendWendrellCommand("camera:framesize", code);
  };

  readonly clearVideo = (keepHasVideo: boolean): void => {
    this.firstFrameSeen = false;
    this.frames.clear();
    if (!keepHasVideo) this.publish({ hasVideo: false });
    this.clearCanvas();
  };

  /** Stand-by: no rate, no picture. */
  readonly blankVideo = (): void => {
    this.frameCount = 0;
    this.frames.clear();
    this.publish({ fps: 0 });
    this.clearCanvas();
  };

  private clearCanvas(): void {
    // A canvas nothing was drawn on since the last clear is left alone.
    const canvas = this.canvas;
    if (canvas === null || !this.canvasDrawn) return;
    this.canvasDrawn = false;
    canvas.getContext("2d")?.clearRect(0, 0, canvas.width, canvas.height);
  }

  private publish(patch: Partial<ControlMediaView>): void {
    if (!patchChanges(this.view, patch)) return;
    this.view = { ...this.view, ...patch };
    this.options.onChange(this.view);
  }
}
