import type { LinkSocket } from "../link";

/** The video profiles of "webrtc-av-v2", in the protocol's order. */
export type AvProfile = "544p25" | "720p30" | "1080p30";

/**
 * What the robot media session tells its owner after every change. Each
 * record is a fresh object; the owner may keep it and compare it by identity.
 */
export interface P4AvState {
  /** The robot announced "webrtc-av-v2" capabilities. */
  available: boolean;
  /** The profile of the current or requested session. */
  profile: string;
  /** Ids of the profiles the robot marks supported. */
  profiles: readonly string[];
  /** One of the session's status texts. */
  status: string;
  /**
   * "<profile> unavailable: <state>" after a failed profile. It outlives later
   * sessions and only a robot state "closed" clears it.
   */
  profileError: string | null;
  /** A video track arrived. */
  video: boolean;
  /** An audio track from the robot arrived. */
  robotAudio: boolean;
  /** The robot's audio is audible: the operator enabled it and playback runs. */
  robotMicrophoneEnabled: boolean;
  /** The peer connection is connected, so audio can reach the robot's speaker. */
  speakerReady: boolean;
  /** A sound file is playing to the robot's speaker. */
  sound: boolean;
  /** The speaker volume the robot last confirmed, 0 to 100. */
  volume: number | null;
  /** The speaker volume last asked for, 0 to 100. */
  requestedVolume: number;
  /** The latest reading of the robot's `current_a` data channel, in amperes. */
  currentA: number | null;
}

/** The accepted `video:session` payload. */
export interface AvSessionOffer {
  tessirod_id: string;
  protocol: string;
  profile: string;
  session_id: string;
  ice_servers: unknown;
}

/**
 * The web engine's media objects, made through this seam so that tests give
 * fakes and an engine without WebRTC is told apart before anything starts.
 */
export interface MediaPlatform {
  /** Null where the engine has no `RTCPeerConnection`. */
  createPeerConnection: ((configuration: RTCConfiguration) => RTCPeerConnection) | null;
  /** The codecs the engine can receive, as `RTCRtpReceiver.getCapabilities` gives them. */
  receiverCapabilities: (kind: "audio" | "video") => RTCRtpCapabilities | null;
  createMediaStream: () => MediaStream;
  /** A new context for the audio sent to the robot's speaker. */
  createAudioContext: () => AudioContext;
  fetch: (url: string) => Promise<Response>;
}

/** What a live publisher is handed by the session that creates it. */
export interface LivePublisherInputs {
  robotId: string;
  media: HTMLVideoElement;
  socket: LinkSocket;
  /** Holds while the session lives and the grant allows media to flow. */
  mayPublish: () => boolean;
}

/** The part of the live publisher the session drives. */
export interface LivePublisherHandle {
  stop(): void;
  dispose(): void;
}

export interface P4AvSessionOptions {
  socket: LinkSocket;
  robotId: string;
  /** The control screen's video element. */
  media: HTMLVideoElement;
  /** Receives every new state; not called once the session is disposed. */
  update: (state: P4AvState) => void;
  /** The operator asked to hear the robot's microphone. */
  robotMicrophoneRequested: boolean;
  /** The engine's media objects; the page's own by default. */
  platform?: MediaPlatform;
  /** Creates the live publisher; none by default. */
  createLivePublisher?: (inputs: LivePublisherInputs) => LivePublisherHandle;
}
