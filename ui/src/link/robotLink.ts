import { io } from "socket.io-client";
import { sendBrake, stopAllMotion } from "./commands";
import { checkHubAddress } from "./hubAddress";
import { LeaseGate, type GateClock } from "./leaseGate";
import { hubTransports } from "./hubTransport";
import { boundedParser } from "./linkParser";
import { hardwareProfilesFromRules, parseProfileSync } from "./profiles";
import { isPlainObject, normalizeTelemetry, telemetryObjects, telemetryRobotId } from "./telemetry";
import type {
  HardwareProfile,
  LinkConnection,
  LinkConnectionOptions,
  LinkRef,
  LinkSocket,
  LinkState,
  PageEnvironment,
  ProfileBindings,
  ProfileSync,
  TelemetryObject,
  TelemetrySnapshot,
} from "./types";
import {
  controlEnabled,
  deniedWithoutReason,
  hubText,
  linkEvents,
  linkLog,
  type ControlConditions,
} from "./vocabulary";

/** Reconnection attempts before the link waits for the operator to relink. */
export const reconnectionAttempts = 5;

/** A hub that has not answered the handshake by then counts as unreachable. */
export const connectionTimeoutMs = 10_000;

/** Two numbered telemetry packets at most this far apart show a robot that is alive. */
export const onlineWindowMs = 5_000;

/** The media hook's operations that the link calls (the control screen's media part). */
export interface LinkMedia {
  clearStreamRate: () => void;
  /** `keepHasVideo` keeps the flag that a video has been shown. */
  clearVideo: (keepHasVideo: boolean) => void;
  drawJpegFrame: (frame: unknown, isDisposed: () => boolean) => void;
  applyStreamTelemetry: (objects: TelemetryObject[]) => void;
  attachP4Controller: (socket: LinkSocket) => void;
  detachP4Controller: () => void;
  closeP4Session: (reason: string, permissionReason?: string) => void;
  resumeP4Session: () => void;
  resumeLegacyMedia: (socket: LinkSocket) => void;
  adoptLinkBoard: (preset: string) => void;
  /** The board has the P4 media controller; JPEG boards have not. */
  p4AvailableRef: LinkRef<boolean>;
}

/** The proximity network's operations that the link calls. */
export interface LinkProximity {
  resetCalvorn: () => void;
  clearBleTimer: () => void;
  attachCalvorn: (socket: LinkSocket, isDisposed: () => boolean) => void;
}

/** Everything the control screen hands to the link. Callbacks and refs are stable. */
export interface RobotLinkInputs {
  hubUrl: string;
  authToken: string;
  robotId: string;
  link: LinkState;
  pushLog: (message: string) => void;
  exitingRef: LinkRef<boolean>;
  exitTimerRef: LinkRef<ReturnType<typeof setTimeout> | null>;
  /** Stand-by is engaged. */
  feedPausedRef: LinkRef<boolean>;
  /** The shown robot's lease allows use. */
  leaseOpenRef: LinkRef<boolean>;
  setupReadyRef: LinkRef<boolean>;
  reloadSetupOnGrant: () => void;
  profileBindingsRef: LinkRef<ProfileBindings>;
  applyHardwareProfiles: (profiles: HardwareProfile[]) => void;
  controlEnabledRef: LinkRef<boolean>;
  movementSourcesRef: LinkRef<{ clear(): void }>;
  clearLocalMovement: () => void;
  clearTelemetry: () => void;
  applyTelemetry: (snapshot: TelemetrySnapshot) => void;
  media: LinkMedia;
  proximity: LinkProximity;
  /** Opens the connection; the Socket.IO client unless a test gives its own. */
  createConnection?: (url: string, options: LinkConnectionOptions) => LinkConnection;
  clock?: GateClock;
  monotonic?: () => number;
  environment?: PageEnvironment;
  /** Wall-clock milliseconds, for the telemetry online rule. */
  wallClock?: () => number;
}

function openSocket(url: string, options: LinkConnectionOptions): LinkConnection {
  // The hub's messages are size-checked off the page's thread where a
  // worker can read the socket, and again before they are parsed; the
  // transports are the same two, in the same order, as `options` names.
  // The library opens only the first transport unless told to try the
  // others: without that, a hub (or a proxy before it) that refuses
  // WebSocket would leave the page with no link at all, its long-polling
  // fallback never tried.
  return io(url, {
    ...options,
    transports: hubTransports(options.transports),
    tryAllTransports: true,
    parser: boundedParser,
  });
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return hubText(error.message);
  if (isPlainObject(error)) return hubText(error.message);
  return hubText(error);
}

/**
 * The control screen's connection to the robot hub for the one robot it
 * shows, and the only path by which the page talks to that robot. One
 * instance is one build of the link: `start` opens it and `dispose` tears it
 * down; the screen builds a new one whenever the address, the session, the
 * robot or the connection epoch changes.
 */
export class RobotLink {
  private socket: LinkConnection | null = null;
  private gate: LeaseGate | null = null;
  private disposed = false;
  private online = false;
  private profileSync: ProfileSync | null = null;
  private lastSeq: number | null = null;
  private lastSeqAt = Number.NEGATIVE_INFINITY;
  private readonly wallClock: () => number;

  constructor(private readonly inputs: RobotLinkInputs) {
    this.wallClock = inputs.wallClock ?? (() => Date.now());
  }

  /** Answers whether this build has been torn down; handed to the parts that outlive events. */
  readonly isDisposed = (): boolean => this.disposed;

  /** The gate of this build, while it has one. */
  get leaseGate(): LeaseGate | null {
    return this.gate;
  }

  start(): void {
    const { inputs } = this;
    const { link, media, proximity } = inputs;
    inputs.controlEnabledRef.current = false;
    inputs.clearLocalMovement();
    link.setLeaseState(null);
    link.setHasControlGrant(false);
    link.setHasMediaGrant(false);
    link.setIsConnecting(true);
    link.setIsConnected(false);
    link.setIsTessirodOnline(false);
    link.setProfileSync(null);
    link.setLinkFault(null);
    inputs.clearTelemetry();
    media.clearStreamRate();
    proximity.resetCalvorn();
    media.clearVideo(false);
    inputs.pushLog(linkLog.connecting);

    const address = checkHubAddress(inputs.hubUrl);
    if (!address.ok) {
      this.unreachable(address.message);
      return;
    }
    let socket: LinkConnection;
    try {
      socket = (inputs.createConnection ?? openSocket)(address.url, {
        autoConnect: false,
        transports: ["websocket", "polling"],
        withCredentials: true,
        auth: { accessToken: inputs.authToken },
        reconnection: true,
        reconnectionAttempts,
        timeout: connectionTimeoutMs,
        // Each build gets its own connection: a shared one would carry the
        // previous build's handlers, gate and authentication.
        forceNew: true,
      });
    } catch (error) {
      this.unreachable(errorMessage(error));
      return;
    }
    this.socket = socket;
    link.socketRef.current = socket;

    this.gate = new LeaseGate(socket, {
      deviceId: inputs.robotId,
      profilesReady: () => inputs.setupReadyRef.current && this.profileSync?.state !== "pending",
      onLease: (grant) => link.setLeaseState(grant),
      onViewing: (open) => link.setHasMediaGrant(open),
      onControl: (open) => {
        link.setHasControlGrant(open);
        inputs.controlEnabledRef.current = this.controlEnabled(open);
      },
      onStopping: () => this.sendStops(socket),
      onLost: (reason) => {
        inputs.controlEnabledRef.current = false;
        inputs.clearLocalMovement();
        this.clearRobotViews();
        media.closeP4Session("permission_lost", reason);
      },
      onGranted: (basis) => {
        if (basis === "renter") inputs.reloadSetupOnGrant();
        if (this.online) this.resume(socket);
      },
      clock: inputs.clock,
      monotonic: inputs.monotonic,
      environment: inputs.environment,
    });

    // The media session's handlers go first, so its own discovery leaves
    // before the link authenticates on every connect.
    media.attachP4Controller(socket);

    socket.io.on("reconnect_attempt", this.onReconnectAttempt);
    socket.io.on("reconnect_failed", this.onReconnectFailed);
    socket.on("connect", this.onConnect);
    socket.on("connect_error", this.onConnectError);
    socket.on("disconnect", this.onDisconnect);
    socket.on(linkEvents.status, this.onStatus);
    socket.on(linkEvents.hardwareProfiles, this.onHardwareProfiles);
    socket.on(linkEvents.hardwareProfileSync, this.onHardwareProfileSync);
    socket.on(linkEvents.hardwareProfileResult, this.onHardwareProfileResult);
    socket.on(linkEvents.video, this.onVideo);
    proximity.attachCalvorn(socket, this.isDisposed);
    socket.on(linkEvents.telemetry, this.onTelemetry);
    socket.on(linkEvents.plainTelemetry, this.onTelemetry);
    socket.connect();
  }

  /** Tears the build down; the revocation of the gate sends the only stop commands. */
  dispose(): void {
    if (this.disposed) return;
    const { inputs } = this;
    this.gate?.dispose();
    this.disposed = true;
    inputs.controlEnabledRef.current = false;

    const socket = this.socket;
    if (socket !== null) {
      socket.io.off("reconnect_attempt", this.onReconnectAttempt);
      socket.io.off("reconnect_failed", this.onReconnectFailed);
      inputs.media.detachP4Controller();
      socket.removeAllListeners();
      socket.disconnect();
      if (inputs.link.socketRef.current === socket) inputs.link.socketRef.current = null;
    }

    inputs.proximity.clearBleTimer();
    if (inputs.exitTimerRef.current !== null) clearTimeout(inputs.exitTimerRef.current);
    inputs.exitTimerRef.current = null;
    if (inputs.link.relinkTimerRef.current !== null) {
      clearTimeout(inputs.link.relinkTimerRef.current);
    }
    inputs.link.relinkTimerRef.current = null;
    inputs.media.clearVideo(true);
    inputs.movementSourcesRef.current.clear();
  }

  private unreachable(message: string): void {
    const { inputs } = this;
    inputs.controlEnabledRef.current = false;
    inputs.clearLocalMovement();
    inputs.link.setIsConnecting(false);
    inputs.link.setIsConnected(false);
    inputs.link.setLinkFault({ reason: `HUB UNREACHABLE // ${message}`, gaveUp: false });
    inputs.pushLog(linkLog.unreachable(message));
  }

  private controlEnabled(gateControl: boolean): boolean {
    const { inputs } = this;
    const conditions: ControlConditions = {
      gateControl,
      robotOnline: this.online,
      setupReady: inputs.setupReadyRef.current,
      exiting: inputs.exitingRef.current,
      standBy: inputs.feedPausedRef.current,
      leaseOpen: inputs.leaseOpenRef.current,
      profilesPending: this.profileSync?.state === "pending",
    };
    return controlEnabled(conditions);
  }

  /** Brake off, every bound direction off and, on a JPEG board, the camera stream off. */
  private sendStops(socket: LinkSocket): void {
    const { inputs } = this;
    const bindings = inputs.profileBindingsRef.current;
    sendBrake(socket, bindings, false);
    stopAllMotion(socket, bindings);
    if (!inputs.media.p4AvailableRef.current) {
      socket.emit(linkEvents.wendrellCommand, {
        tessirod_id: inputs.robotId,
        event: "camera:stream",
        payload: "0",
      });
    }
  }

  /** Forgets everything the screen shows of the robot. */
  private clearRobotViews(): void {
    const { inputs } = this;
    inputs.clearTelemetry();
    inputs.media.clearStreamRate();
    inputs.proximity.resetCalvorn();
    inputs.media.clearVideo(false);
  }

  private resume(socket: LinkSocket): void {
    this.inputs.media.resumeLegacyMedia(socket);
    socket.emit(linkEvents.videoDiscover);
    this.inputs.media.resumeP4Session();
  }

  private goOffline(socket: LinkSocket): void {
    const { inputs } = this;
    const bindings = inputs.profileBindingsRef.current;
    sendBrake(socket, bindings, false);
    stopAllMotion(socket, bindings);
    inputs.clearLocalMovement();
    this.clearRobotViews();
    inputs.media.closeP4Session("device_offline");
  }

  private setProfileSync(sync: ProfileSync | null): void {
    const wasPending = this.profileSync?.state === "pending";
    this.profileSync = sync;
    this.inputs.link.setProfileSync(sync);
    if (sync?.state === "pending" && !wasPending) this.stopForSync();
  }

  /**
   * While the hub reinstalls the robot's profiles no command may start
   * anything, so whatever is held now is stopped and forgotten: a key
   * released during the synchronisation must not leave the robot driving,
   * and nothing released may start again when it is over. The switch-offs
   * pass the gate as every stop does.
   */
  private stopForSync(): void {
    const { inputs } = this;
    inputs.controlEnabledRef.current = false;
    stopAllMotion(this.socket, inputs.profileBindingsRef.current);
    inputs.clearLocalMovement();
  }

  private isThisRobot(payload: unknown): payload is Record<string, unknown> {
    return isPlainObject(payload) && payload.tessirod_id === this.inputs.robotId;
  }

  private readonly onReconnectAttempt = (): void => {
    if (this.disposed) return;
    this.inputs.link.setIsConnecting(true);
  };

  // The manager has spent its attempts; only RELINK builds a new connection.
  private readonly onReconnectFailed = (): void => {
    if (this.disposed) return;
    const { link } = this.inputs;
    link.setIsConnecting(false);
    link.setLinkFault({ reason: "RETRIES EXHAUSTED", gaveUp: true });
    this.inputs.pushLog(linkLog.gaveUp);
  };

  private readonly onConnect = (): void => {
    const socket = this.socket;
    if (this.disposed || socket === null) return;
    const { link } = this.inputs;
    link.setLinkFault(null);
    link.setHasControlGrant(false);
    link.setIsConnected(true);
    link.setIsConnecting(false);
    this.inputs.pushLog(linkLog.established);
    socket.emit(linkEvents.authWendrell, { tessirod_id: this.inputs.robotId });
    socket.emit(linkEvents.videoDiscover);
  };

  private readonly onConnectError = (error: unknown): void => {
    if (this.disposed) return;
    this.unreachable(errorMessage(error));
  };

  private readonly onDisconnect = (reason: unknown): void => {
    if (this.disposed) return;
    const { inputs } = this;
    this.online = false;
    this.setProfileSync(null);
    inputs.controlEnabledRef.current = false;
    inputs.clearLocalMovement();
    inputs.link.setIsConnected(false);
    inputs.link.setIsTessirodOnline(false);
    inputs.link.setIsConnecting(false);
    inputs.link.setLinkFault({ reason: `CONNECTION LOST // ${hubText(reason)}`, gaveUp: false });
    this.clearRobotViews();
    inputs.pushLog(linkLog.lost(hubText(reason)));
  };

  private readonly onStatus = (payload: unknown): void => {
    const socket = this.socket;
    if (this.disposed || socket === null || !this.isThisRobot(payload)) return;
    const { inputs } = this;
    const status = hubText(payload.status);
    const online = status === "online";
    this.online = online;
    if (!online) this.setProfileSync(null);
    inputs.controlEnabledRef.current = this.controlEnabled(this.gate?.isOpen() ?? false);
    inputs.link.setIsTessirodOnline(online);
    // Fields of the status event count as telemetry while the robot is online.
    this.onTelemetry(payload);
    inputs.pushLog(linkLog.status(inputs.robotId, status));
    this.forgetSeq();
    if (online) this.resume(socket);
    else this.goOffline(socket);
  };

  private forgetSeq(): void {
    this.lastSeq = null;
    this.lastSeqAt = Number.NEGATIVE_INFINITY;
  }

  private readonly onTelemetry = (payload: unknown): void => {
    const socket = this.socket;
    if (this.disposed || socket === null) return;
    const { inputs } = this;
    const robotId = telemetryRobotId(payload);
    if (robotId !== null && robotId !== inputs.robotId) return;

    if (!this.online && socket.connected && robotId !== null) {
      const seq =
        isPlainObject(payload) && Number.isInteger(payload.seq) ? (payload.seq as number) : null;
      const arrivedAt = this.wallClock();
      // A counter that moves within a few seconds shows a robot that is
      // alive, even when its status event was missed.
      const alive =
        seq !== null &&
        this.lastSeq !== null &&
        seq !== this.lastSeq &&
        arrivedAt - this.lastSeqAt <= onlineWindowMs;
      this.lastSeq = seq;
      this.lastSeqAt = arrivedAt;
      if (alive) {
        this.online = true;
        inputs.controlEnabledRef.current = this.controlEnabled(this.gate?.isOpen() ?? false);
        inputs.link.setIsTessirodOnline(true);
        inputs.pushLog(linkLog.onlineByTelemetry(inputs.robotId));
        this.resume(socket);
      }
    }
    if (!this.online) return;
    inputs.media.applyStreamTelemetry(telemetryObjects(payload));
    inputs.applyTelemetry(normalizeTelemetry(payload));
  };

  private readonly onHardwareProfiles = (payload: unknown): void => {
    if (this.disposed || !this.isThisRobot(payload)) return;
    const preset = payload.board_preset;
    if (typeof preset === "string" && preset !== "") this.inputs.media.adoptLinkBoard(preset);
    this.inputs.applyHardwareProfiles(hardwareProfilesFromRules(payload.rules));
    this.setProfileSync(parseProfileSync(payload.sync));
  };

  private readonly onHardwareProfileSync = (payload: unknown): void => {
    if (this.disposed || !this.isThisRobot(payload)) return;
    const sync = parseProfileSync(payload);
    // A late answer for an earlier synchronisation must not unblock commands.
    if (sync === null || this.profileSync === null) return;
    if (sync.sync_id !== this.profileSync.sync_id) return;
    this.setProfileSync(sync);
  };

  private readonly onHardwareProfileResult = (payload: unknown): void => {
    if (this.disposed || !isPlainObject(payload)) return;
    const profileId = payload.profile_id;
    if (typeof profileId !== "string" || profileId === "") return;
    // Only an explicit true is success: a result the page cannot read must
    // not pass for a command the robot carried out.
    if (payload.success === true) return;
    const error = hubText(payload.error);
    this.inputs.pushLog(linkLog.denied(error.trim() === "" ? deniedWithoutReason : error));
  };

  private readonly onVideo = (frame: unknown): void => {
    if (this.disposed || this.gate?.isMediaOpen() !== true) return;
    this.inputs.media.drawJpegFrame(frame, this.isDisposed);
  };
}
