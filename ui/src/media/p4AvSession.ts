import { patchChanges } from "../foundation/statePatch";
import { canEmit, type LinkSocket } from "../link";
import { pagePlatform } from "./platform";
import {
  avEvents,
  avProtocol,
  avStatus,
  chooseProfile,
  defaultProfile,
  disconnectedWith,
  h264Codecs,
  isRecord,
  p4AvDefaults,
  pcmaCodecs,
  readCapabilities,
  readSessionOffer,
  remoteCandidateInit,
  rtcConfiguration,
  type CloseReason,
} from "./protocol";
import { mungeVideoSdp } from "./sdp";
import { maxCandidateLength, maxDescriptionLength, mediaText, withinLength } from "./signalLimits";
import { SpeakerOutput, closeSpeakerContext } from "./speakerOutput";
import { SpeakerVolume } from "./speakerVolume";
import { openTelemetryChannels } from "./telemetryChannels";
import type {
  AvSessionOffer,
  LivePublisherHandle,
  MediaPlatform,
  P4AvSessionOptions,
  P4AvState,
} from "./types";

/** Candidates held before the answer; a robot that sends more is misbehaving. */
export const maxBufferedCandidates = 32;

/** Quiet time after the last track event before playback starts, so one start covers both tracks. */
export const playbackDelayMs = 80;

/** Wait before the one retry of an aborted playback start. */
export const playbackRetryMs = 100;

type Timer = ReturnType<typeof setTimeout> | null;
type Handler = (...args: never[]) => void;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : "";
}

function isAbortError(error: unknown): boolean {
  return isRecord(error) && error.name === "AbortError";
}

/**
 * The page's side of "webrtc-av-v2" for one socket and one robot: asks the
 * robot for a session, negotiates the peer connection over the link's
 * socket, shows the robot's video and microphone in the screen's video
 * element, and mixes sounds to the robot's speaker.
 *
 * Every close increases the generation; each asynchronous step (setup,
 * answers, playback timers, sound decoding, data-channel readings) carries
 * the generation it started in and does nothing once that has passed, so no
 * part of a closed session can act on a later one.
 *
 * The rules of the protocol all share that one state and generation, which
 * is why they stay in one class; the parts with a state of their own (the
 * speaker's volume and output, the data channels, the offer's rewriting)
 * live in their own modules.
 */
export class P4AvSession {
  private state: P4AvState = { ...p4AvDefaults };
  private session: AvSessionOffer | null = null;
  private pc: RTCPeerConnection | null = null;
  private remoteCandidates: string[] = [];
  private remoteStream: MediaStream | null = null;
  private speaker: SpeakerOutput | null = null;
  private readonly volume: SpeakerVolume;
  private playbackTimer: Timer = null;
  private wantedProfile: string = defaultProfile;
  private lastWorkingProfile: string | null = null;
  /** The robot's audio description passed the capabilities check. */
  private audioUsable = false;
  private paused = false;
  private opening = false;
  private robotMicrophoneRequested: boolean;
  private disposed = false;
  private generation = 0;
  private stopCurrent: (() => void) | null = null;
  private readonly livePublisher: LivePublisherHandle | null;
  private readonly socket: LinkSocket;
  private readonly robotId: string;
  private readonly media: HTMLVideoElement;
  private readonly update: (state: P4AvState) => void;
  private readonly platform: MediaPlatform;
  private readonly handlers: [string, Handler][];

  constructor(options: P4AvSessionOptions) {
    this.socket = options.socket;
    this.robotId = options.robotId;
    this.media = options.media;
    this.update = options.update;
    this.robotMicrophoneRequested = options.robotMicrophoneRequested;
    this.platform = options.platform ?? pagePlatform();
    this.volume = new SpeakerVolume({
      sessionId: () => this.session?.session_id ?? null,
      send: (sessionId, percent) =>
        this.socket.emit(avEvents.volume, { session_id: sessionId, percent }),
      state: () => this.state,
      publish: (patch) => this.publish(patch),
    });

    this.handlers = [
      [avEvents.capabilities, this.onCapabilities],
      [avEvents.session, this.onSession],
      [avEvents.signal, this.onSignal],
      [avEvents.state, this.onState],
      [avEvents.close, this.onClose],
      [avEvents.error, this.onError],
      [avEvents.volumeState, this.onVolumeState],
      ["disconnect", this.onDisconnect],
      ["connect", this.onConnect],
    ];
    for (const [event, handler] of this.handlers) this.socket.on(event, handler);
    if (this.socket.connected) this.socket.emit(avEvents.discover);

    this.livePublisher =
      options.createLivePublisher?.({
        robotId: this.robotId,
        media: this.media,
        socket: this.socket,
        mayPublish: () =>
          !this.disposed &&
          (canEmit(this.socket, avEvents.signal) || canEmit(this.socket, "observer:watch")),
      }) ?? null;
  }

  /** The state last published. */
  get current(): P4AvState {
    return this.state;
  }

  /** Stand-by: true closes the session and refuses new ones; false asks again. */
  setPaused(paused: boolean): void {
    this.paused = paused;
    if (paused) this.close(true, "standby");
    else this.resume();
  }

  /** Asks the robot again for a session, when one may be opened now. */
  resume(): void {
    if (this.requestSession()) this.publish({ status: avStatus.reconnecting });
  }

  /** Makes the robot's microphone audible. Answers whether it now is. */
  async enableRobotAudio(): Promise<boolean> {
    if (this.disposed) return false;
    if (!this.state.robotAudio) {
      this.publish({ status: avStatus.robotAudioUnavailable });
      return false;
    }
    this.robotMicrophoneRequested = true;
    this.media.muted = false;
    const generation = this.generation;
    try {
      await this.media.play();
    } catch {
      if (this.disposed) return false;
      // Playback of a closed session fails because its stream was detached;
      // the request still stands for the next session.
      if (generation !== this.generation) return this.robotMicrophoneRequested;
      if (this.robotMicrophoneRequested) this.blockRobotAudio();
      return false;
    }
    if (this.disposed || !this.robotMicrophoneRequested) return false;
    if (generation !== this.generation) return true;
    this.publish({ robotMicrophoneEnabled: true, status: avStatus.robotAudioConnected });
    return true;
  }

  disableRobotAudio(): void {
    this.robotMicrophoneRequested = false;
    this.media.muted = true;
    this.publish({
      robotMicrophoneEnabled: false,
      status: this.state.robotAudio ? avStatus.microphoneMuted : avStatus.robotAudioUnavailable,
    });
  }

  blockRobotAudio(): void {
    this.robotMicrophoneRequested = false;
    this.media.muted = true;
    this.publish({ robotMicrophoneEnabled: false, status: avStatus.robotAudioBlocked });
  }

  /** Plays the sound file at `url` once to the robot's speaker. */
  async playSound(url: string): Promise<void> {
    const speaker = this.speaker;
    if (speaker?.ready !== true || this.session === null) {
      this.publish({ status: avStatus.speakerUnavailable });
      return;
    }
    const generation = this.generation;
    try {
      if (await speaker.play(url, () => generation === this.generation)) {
        this.publish({ sound: true });
      }
    } catch {
      if (generation === this.generation) this.publish({ status: avStatus.speakerUnavailable });
    }
  }

  stopSound(): void {
    this.speaker?.stop();
    this.publish({ sound: false });
  }

  /**
   * Asks the robot for a speaker volume. Quick slider moves send only the
   * last value, after 90 ms of quiet; an answer must come within 1.5 s.
   */
  setVolume(percent: number): void {
    this.volume.request(percent);
  }

  /** The robot's telemetry reported its speaker volume. */
  confirmTelemetryVolume(percent: number): void {
    this.volume.confirm(percent);
  }

  /**
   * Ends the session. With `notify`, the robot hears why, with the peer
   * connection's states; the status is left to the caller.
   */
  close(notify = true, reason: CloseReason = "manual", permissionReason?: string): void {
    this.livePublisher?.stop();
    this.generation += 1;
    this.stopCurrent?.();
    this.stopCurrent = null;
    this.volume.cancel();
    if (this.playbackTimer !== null) clearTimeout(this.playbackTimer);
    this.playbackTimer = null;
    this.opening = false;

    const session = this.session;
    const pc = this.pc;
    this.session = null;
    if (notify && session !== null && this.socket.connected) {
      const notice: Record<string, unknown> = {
        session_id: session.session_id,
        reason,
        rtc_state: pc?.connectionState ?? "none",
        ice_state: pc?.iceConnectionState ?? "none",
      };
      if (
        reason === "permission_lost" &&
        permissionReason !== undefined &&
        permissionReason !== ""
      ) {
        notice.permission_reason = permissionReason;
      }
      this.socket.emit(avEvents.close, notice);
    }

    this.speaker?.release();
    this.speaker = null;
    if (pc !== null) {
      pc.ontrack = null;
      pc.onicecandidate = null;
      pc.oniceconnectionstatechange = null;
      pc.onconnectionstatechange = null;
      pc.close();
    }
    this.pc = null;
    for (const track of this.remoteStream?.getTracks() ?? []) track.stop();
    this.remoteStream = null;
    this.remoteCandidates = [];
    this.media.pause();
    this.media.srcObject = null;

    this.publish({
      video: false,
      robotAudio: false,
      robotMicrophoneEnabled: false,
      speakerReady: false,
      sound: false,
      volume: null,
      currentA: null,
    });
  }

  /** Ends the session for good and lets go of the socket. */
  dispose(): void {
    if (this.disposed) return;
    this.livePublisher?.dispose();
    this.disposed = true;
    this.close(true, "dispose");
    closeSpeakerContext(this.platform);
    for (const [event, handler] of this.handlers) this.socket.off(event, handler);
  }

  private publish(patch: Partial<P4AvState>): void {
    // The robot repeats its current reading many times a second, mostly
    // unchanged: the screen hears only of a state that differs.
    if (!patchChanges(this.state, patch)) return;
    this.state = { ...this.state, ...patch };
    if (!this.disposed) this.update(this.state);
  }

  /**
   * Whether `profile` may be asked for now. The audio verdict of the last
   * capabilities counts on every path, so a robot whose audio the page
   * cannot speak is never asked for a session, not even on resume.
   */
  private mayOpen(profile: string): boolean {
    return (
      !this.disposed &&
      this.platform.createPeerConnection !== null &&
      this.state.available &&
      this.audioUsable &&
      this.state.profiles.includes(profile) &&
      this.session === null &&
      !this.paused &&
      !this.opening &&
      canEmit(this.socket, avEvents.open)
    );
  }

  /** Sends `video:open` for the wanted profile when allowed; answers whether it did. */
  private requestSession(): boolean {
    const profile = this.wantedProfile;
    if (!this.mayOpen(profile)) return false;
    this.opening = true;
    if (this.state.profile !== profile) this.publish({ profile });
    this.socket.emit(avEvents.open, { protocol: avProtocol, profile });
    return true;
  }

  private readonly onConnect = (): void => {
    this.socket.emit(avEvents.discover);
  };

  private readonly onCapabilities = (payload: unknown): void => {
    const capabilities = readCapabilities(payload, this.robotId);
    if (capabilities === null) return;
    const { profiles, audioUsable } = capabilities;
    this.audioUsable = audioUsable;
    this.wantedProfile = chooseProfile(this.wantedProfile, profiles) ?? this.wantedProfile;
    this.publish({ available: true, profiles });
    if (this.platform.createPeerConnection === null) {
      this.publish({ status: avStatus.webrtcUnavailable });
      return;
    }
    if (!audioUsable) {
      this.publish({ status: avStatus.speakerUnavailable });
      return;
    }
    // "Connecting media" only when a request really left: a robot that
    // offers no usable profile, or a closed gate, must not look busy.
    if (this.requestSession()) this.publish({ status: avStatus.connecting });
  };

  private readonly onSession = (payload: unknown): void => {
    if (!canEmit(this.socket, avEvents.open)) return;
    const session = readSessionOffer(payload, this.robotId, this.wantedProfile);
    if (session === null) return;
    this.close(false);
    if (this.paused) {
      this.socket.emit(avEvents.close, { session_id: session.session_id, reason: "standby" });
      return;
    }
    this.opening = false;
    this.session = session;
    this.generation += 1;
    const generation = this.generation;
    this.publish({
      status: avStatus.connecting,
      profile: session.profile,
      video: false,
      robotAudio: false,
      robotMicrophoneEnabled: false,
      speakerReady: false,
    });
    this.setup(session, generation).catch((error: unknown) => {
      if (generation !== this.generation) return;
      console.error("[P4 AV] peer setup failed", error);
      this.close(true, "setup_failed");
      this.publish({ status: errorText(error) || avStatus.disconnected });
    });
  };

  private async setup(session: AvSessionOffer, generation: number): Promise<void> {
    const createPeerConnection = this.platform.createPeerConnection;
    if (createPeerConnection === null) throw new Error(avStatus.webrtcUnavailable);
    const pc = createPeerConnection(rtcConfiguration(session));
    this.pc = pc;
    this.stopCurrent = openTelemetryChannels(pc, (value) => {
      if (generation === this.generation) this.publish({ currentA: value });
    });

    const stream = this.platform.createMediaStream();
    this.remoteStream = stream;
    this.media.srcObject = stream;
    this.media.muted = !this.robotMicrophoneRequested;

    const video = pc.addTransceiver("video", { direction: "recvonly" });
    const h264 = h264Codecs(this.platform.receiverCapabilities("video")?.codecs ?? []);
    if (h264.length === 0) throw new Error(avStatus.h264Unavailable);
    video.setCodecPreferences(h264);

    const audio = pc.addTransceiver("audio", { direction: "sendrecv" });
    const pcma = pcmaCodecs(this.platform.receiverCapabilities("audio")?.codecs ?? []);
    if (pcma.length === 0) throw new Error(avStatus.pcmaUnavailable);
    audio.setCodecPreferences(pcma);

    const speaker = new SpeakerOutput(this.platform, () => {
      if (generation === this.generation) this.publish({ sound: false });
    });
    this.speaker = speaker;
    await audio.sender.replaceTrack(speaker.open());
    if (generation !== this.generation) return;

    pc.ontrack = (event) => {
      if (generation === this.generation) this.onTrack(event.track, generation);
    };
    pc.onicecandidate = (event) => {
      if (generation !== this.generation || this.session !== session) return;
      this.socket.emit(avEvents.signal, {
        session_id: session.session_id,
        type: "candidate",
        sdp: event.candidate === null ? "end-of-candidates" : event.candidate.candidate,
      });
    };
    pc.oniceconnectionstatechange = () => {
      if (generation === this.generation && pc.iceConnectionState === "failed") {
        void this.reportIceFailure(pc);
      }
    };
    pc.onconnectionstatechange = () => {
      if (generation === this.generation) this.onConnectionState(pc.connectionState);
    };

    const offer = await pc.createOffer();
    await pc.setLocalDescription({ type: offer.type, sdp: mungeVideoSdp(offer.sdp ?? "") });
    if (generation !== this.generation) return;
    this.socket.emit(avEvents.signal, {
      session_id: session.session_id,
      type: "offer",
      sdp: pc.localDescription?.sdp ?? "",
    });
  }

  private onTrack(track: MediaStreamTrack, generation: number): void {
    if (track.kind !== "video" && track.kind !== "audio") return;
    const stream = this.remoteStream;
    if (stream !== null && stream.getTrackById(track.id) === null) stream.addTrack(track);
    if (track.kind === "video") {
      this.publish({ video: true, status: avStatus.videoConnected });
    } else {
      this.publish({
        robotAudio: true,
        status: this.media.muted ? avStatus.microphoneMuted : avStatus.robotAudioConnected,
      });
    }
    if (this.playbackTimer !== null) clearTimeout(this.playbackTimer);
    this.playbackTimer = setTimeout(() => {
      this.playbackTimer = null;
      void this.startPlayback(generation, true);
    }, playbackDelayMs);
  }

  private async startPlayback(generation: number, mayRetry: boolean): Promise<void> {
    try {
      await this.media.play();
    } catch (error) {
      if (generation !== this.generation) return;
      if (mayRetry && isAbortError(error)) {
        this.playbackTimer = setTimeout(() => {
          this.playbackTimer = null;
          void this.startPlayback(generation, false);
        }, playbackRetryMs);
        return;
      }
      this.playbackFailed(error);
      return;
    }
    if (generation !== this.generation) return;
    if (this.robotMicrophoneRequested && this.state.robotAudio) {
      this.publish({ robotMicrophoneEnabled: true, status: avStatus.robotAudioConnected });
    }
  }

  /**
   * A muted element needs no permission to play, so when nobody asked for
   * the robot's audio the failure is the video's own and says so; only an
   * audible start can be blocked by the engine's autoplay rules.
   */
  private playbackFailed(error: unknown): void {
    if (this.robotMicrophoneRequested) {
      this.blockRobotAudio();
      return;
    }
    console.warn("[P4 AV] video playback failed", error);
    this.publish({ status: avStatus.videoPlaybackFailed });
  }

  private async reportIceFailure(pc: RTCPeerConnection): Promise<void> {
    let reports = 0;
    try {
      reports = (await pc.getStats()).size;
    } catch {
      // The count only adds detail to the warning below.
    }
    console.warn("[P4 AV] ICE failed; check TURN", {
      signalingState: pc.signalingState,
      iceConnectionState: pc.iceConnectionState,
      connectionState: pc.connectionState,
      reports,
    });
  }

  private onConnectionState(state: RTCPeerConnectionState): void {
    if (state === "connected") this.publish({ speakerReady: true });
    else if (state === "disconnected") this.publish({ speakerReady: false });
    else if (state === "failed" || state === "closed") {
      this.close(true, state === "failed" ? "rtc_failed" : "rtc_closed");
      this.publish({ status: avStatus.iceLost });
    }
  }

  private readonly onSignal = (payload: unknown): void => {
    const session = this.session;
    const pc = this.pc;
    if (!isRecord(payload) || session === null || pc === null) return;
    if (payload.session_id !== session.session_id) return;
    if (payload.type === "candidate") {
      if (typeof payload.sdp !== "string") return;
      // A line past its limit is no candidate; the others still connect.
      if (!withinLength(payload.sdp, maxCandidateLength, "robot ICE candidate")) return;
      if (pc.remoteDescription !== null) {
        this.addCandidate(pc, payload.sdp, this.generation);
      } else if (this.remoteCandidates.length >= maxBufferedCandidates) {
        this.close(true, "candidate_limit");
        this.publish({ status: avStatus.disconnected });
      } else {
        this.remoteCandidates.push(payload.sdp);
      }
    } else if (payload.type === "answer") {
      if (pc.signalingState !== "have-local-offer") return;
      void this.acceptAnswer(pc, payload.sdp);
    }
  };

  private async acceptAnswer(pc: RTCPeerConnection, sdp: unknown): Promise<void> {
    const generation = this.generation;
    try {
      if (typeof sdp !== "string") throw new TypeError("the answer carries no description");
      if (!withinLength(sdp, maxDescriptionLength, "robot session description")) {
        throw new RangeError(`the answer is longer than ${maxDescriptionLength} characters`);
      }
      await pc.setRemoteDescription({ type: "answer", sdp });
      if (generation !== this.generation) return;
      const buffered = this.remoteCandidates;
      this.remoteCandidates = [];
      for (const candidate of buffered) this.addCandidate(pc, candidate, generation);
    } catch (error) {
      if (generation !== this.generation) return;
      console.error("[P4 AV] answer failed", error);
      this.close(true, "answer_failed");
      this.publish({ status: avStatus.disconnected });
    }
  }

  private addCandidate(pc: RTCPeerConnection, text: string, generation: number): void {
    if (generation !== this.generation) return;
    pc.addIceCandidate(remoteCandidateInit(text)).catch((error: unknown) => {
      if (generation === this.generation) console.warn("[P4 AV] ICE candidate rejected", error);
    });
  }

  private readonly onState = (payload: unknown): void => {
    const session = this.session;
    if (!isRecord(payload) || session === null || payload.session_id !== session.session_id) {
      return;
    }
    const state = mediaText(payload.state);
    if (state === "connected") {
      this.lastWorkingProfile = this.wantedProfile;
      return;
    }
    const failed = state.startsWith("failed");
    if (!failed && state !== "closed") return;
    const failedProfile = this.wantedProfile;
    this.close(true, "device_failed");
    if (!failed) {
      this.publish({ status: avStatus.disconnected, profileError: null });
      return;
    }
    const profileError = `${failedProfile} unavailable: ${state}`;
    const fallback = this.lastWorkingProfile;
    if (fallback !== null && fallback !== failedProfile && this.mayOpen(fallback)) {
      this.wantedProfile = fallback;
      this.publish({ profileError });
      this.requestSession();
      this.publish({ status: avStatus.reconnecting });
      return;
    }
    this.publish({ status: disconnectedWith(state), profileError });
  };

  private readonly onClose = (payload: unknown): void => {
    const session = this.session;
    if (!isRecord(payload) || session === null || payload.session_id !== session.session_id) {
      return;
    }
    this.close(false);
    this.publish({ status: avStatus.disconnected });
  };

  private readonly onError = (payload: unknown): void => {
    this.opening = false;
    const reason = isRecord(payload) ? mediaText(payload.reason) : "";
    this.publish({ status: disconnectedWith(reason === "" ? "signaling error" : reason) });
  };

  private readonly onDisconnect = (): void => {
    this.close(false);
    this.publish({ status: avStatus.reconnecting });
  };

  private readonly onVolumeState = (payload: unknown): void => {
    const session = this.session;
    if (!isRecord(payload) || session === null || payload.session_id !== session.session_id) {
      return;
    }
    this.volume.answer(payload);
  };
}
