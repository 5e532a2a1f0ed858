import type { LivePublisherHandle, LivePublisherInputs } from "../media";
import {
  iceTimeoutMs,
  liveRobot,
  maxBitrate,
  maxFramerate,
  maxHeight,
  maxWidth,
  retryMs,
  tickMs,
} from "./constants";
import { LiveTelemetryForwarder } from "./telemetryForwarder";
import type { LiveAnswer, LiveEnvironment } from "./types";

/** One attempt to publish: its own peer connection, clone and server resource. */
interface Publication {
  peer: RTCPeerConnection;
  source: MediaStreamTrack;
  clone: MediaStreamTrack | null;
  resource: string | null;
  sourceId: string | null;
  unwatch: (() => void) | null;
}

/** The first live video track the element shows, or null. */
export function shownTrack(media: HTMLVideoElement): MediaStreamTrack | null {
  const stream = media.srcObject as MediaStream | null;
  if (stream === null || typeof stream.getVideoTracks !== "function") return null;
  return stream.getVideoTracks().find((track) => track.readyState === "live") ?? null;
}

/** How much the picture is scaled down so that it fits 960 x 544; never below 1. */
export function scaleDivisor(width: number, height: number): number {
  return Math.max(1, width / maxWidth, height / maxHeight);
}

/**
 * Publishes the robot video that the control screen shows to the live
 * programme over WHIP, through the shell's live commands, and keeps the
 * publication alive on a 500 ms tick: a changed track, a failed connection
 * or any error stops it, and the next attempt follows 3 s later. Only for
 * the live robot, inside the shell, on an installation with a live
 * configuration; inert everywhere else. Every failure is silent.
 *
 * Each stop increases the generation; an attempt checks after every wait
 * that it is still the current one and otherwise cleans up after itself, so
 * no peer connection, clone or server resource of an abandoned attempt
 * outlives it.
 */
export class LivePublisher implements LivePublisherHandle {
  private telemetry: LiveTelemetryForwarder | null = null;
  private session: Publication | null = null;
  private timer: unknown = null;
  private disposed = false;
  private opening = false;
  /** Earliest time of the next attempt, on the monotonic clock. */
  private retryAt = 0;
  private generation = 0;
  /** Ends a running ICE wait at once when its attempt is stopped. */
  private wakeIceWait: (() => void) | null = null;
  private readonly device: string;
  private readonly media: HTMLVideoElement;
  private readonly allowed: () => boolean;

  constructor(
    inputs: LivePublisherInputs,
    private readonly env: LiveEnvironment,
  ) {
    this.device = inputs.robotId;
    this.media = inputs.media;
    this.allowed = inputs.mayPublish;
    if (this.device !== liveRobot || !env.inShell()) return;
    const socket = inputs.socket;
    env.invoke<boolean>("pelkor_live_configured").then(
      (configured) => {
        if (configured !== true || this.disposed) return;
        this.telemetry = new LiveTelemetryForwarder(socket, env);
        this.timer = env.setInterval(() => this.tick(), tickMs);
      },
      () => undefined,
    );
  }

  /** True once the publisher ticks (the live configuration was there). */
  get active(): boolean {
    return this.timer !== null;
  }

  tick(): void {
    if (this.disposed) return;
    const track = shownTrack(this.media);
    if (!this.allowed() || track === null) {
      this.stop();
      return;
    }
    if (this.session !== null && this.session.source !== track) this.stop();
    const session = this.session;
    if (session !== null && session.peer.connectionState === "connected")
      this.telemetry?.publish(session.sourceId);
    if (
      this.session === null &&
      this.media.readyState >= 2 &&
      !this.opening &&
      this.env.now() >= this.retryAt
    )
      void this.start(track);
  }

  async start(track: MediaStreamTrack): Promise<void> {
    this.opening = true;
    const generation = this.generation;
    let record: Publication | null = null;
    const current = () =>
      !this.disposed && this.generation === generation && this.session === record && this.allowed();
    // Everything, from creating the peer on, sits in one try: a throw
    // anywhere ends the attempt cleanly and `opening` always clears.
    try {
      const peer = this.env.createPeerConnection({ bundlePolicy: "max-bundle", iceServers: [] });
      record = { peer, source: track, clone: null, resource: null, sourceId: null, unwatch: null };
      this.session = record;
      const clone = track.clone();
      record.clone = clone;

      const divisor = scaleDivisor(this.media.videoWidth, this.media.videoHeight);
      const transceiver = peer.addTransceiver(clone, {
        direction: "sendonly",
        streams: [this.env.createMediaStream([clone])],
        sendEncodings: [{ maxBitrate, maxFramerate, scaleResolutionDownBy: divisor }],
      });
      const parameters = transceiver.sender.getParameters();
      (parameters as { degradationPreference?: string }).degradationPreference =
        "maintain-resolution";
      await transceiver.sender.setParameters(parameters);

      const watched = record;
      const onState = () => {
        const state = peer.connectionState;
        if (
          (state === "failed" || state === "closed" || state === "disconnected") &&
          this.session === watched
        )
          this.stop();
      };
      peer.addEventListener("connectionstatechange", onState);
      record.unwatch = () => peer.removeEventListener("connectionstatechange", onState);

      await peer.setLocalDescription(await peer.createOffer());
      await this.iceGathered(peer, current);
      if (!current()) return;

      const answer = await this.env.invoke<LiveAnswer | null>("pelkor_live_publish", {
        device: this.device,
        sdp: peer.localDescription?.sdp ?? "",
      });
      record.resource = answer?.resource ?? null;
      record.sourceId = answer?.sourceId ?? null;
      if (!current()) {
        // Overtaken while the server answered: withdraw what it just made.
        this.close(record);
        return;
      }
      if (answer === null) throw new Error("Publisher disabled");
      await peer.setRemoteDescription({ type: "answer", sdp: answer.sdp });
    } catch {
      if (record === null) {
        // Not even a peer connection: try again after the usual pause.
        this.retryAt = this.env.now() + retryMs;
      } else if (this.session === record) {
        this.stop();
      } else {
        this.close(record);
      }
    } finally {
      this.opening = false;
    }
  }

  /** Ends one attempt; its resource is withdrawn at most once. */
  close(record: Publication): void {
    record.unwatch?.();
    record.unwatch = null;
    try {
      record.peer.close();
    } catch {
      // A peer that cannot close is gone already.
    }
    record.clone?.stop();
    if (record.resource !== null) {
      const resource = record.resource;
      record.resource = null;
      this.env.invoke("pelkor_live_close", { resource }).catch(() => undefined);
    }
  }

  stop(): void {
    this.generation += 1;
    this.wakeIceWait?.();
    const session = this.session;
    if (session === null) return;
    this.session = null;
    this.close(session);
    this.retryAt = this.env.now() + retryMs;
  }

  dispose(): void {
    this.disposed = true;
    this.telemetry?.dispose();
    this.telemetry = null;
    if (this.timer !== null) this.env.clearInterval(this.timer);
    this.timer = null;
    this.stop();
  }

  /**
   * Waits until ICE gathering is complete: at once, on each change, or when
   * the attempt stops being current (it then returns and the caller sees
   * that). Fails with "ICE timeout" after 8,000 ms.
   */
  private iceGathered(peer: RTCPeerConnection, current: () => boolean): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      let timer: unknown = null;
      const finish = (error: Error | null) => {
        peer.removeEventListener("icegatheringstatechange", check);
        if (timer !== null) this.env.clearTimeout(timer);
        if (this.wakeIceWait === wake) this.wakeIceWait = null;
        if (error === null) resolve();
        else reject(error);
      };
      const check = () => {
        if (peer.iceGatheringState === "complete" || !current()) finish(null);
      };
      const wake = () => finish(null);
      this.wakeIceWait = wake;
      peer.addEventListener("icegatheringstatechange", check);
      timer = this.env.setTimeout(() => finish(new Error("ICE timeout")), iceTimeoutMs);
      check();
    });
  }
}
