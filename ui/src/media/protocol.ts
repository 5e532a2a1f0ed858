// The vocabulary of "webrtc-av-v2" between the page and the robot hub, and
// the checks on what the hub sends. Everything here is pure.

import {
  boundedIceServers,
  iceServerWithinLimits,
  isSessionId,
  maxCapabilityProfiles,
} from "./signalLimits";
import type { AvProfile, AvSessionOffer, P4AvState } from "./types";

export const avProtocol = "webrtc-av-v2";

/** The profiles of the protocol, in its order; the first offered one is the fallback. */
export const avProfiles: readonly AvProfile[] = ["544p25", "720p30", "1080p30"];

/** The profile a session asks for until the robot says otherwise. */
export const defaultProfile: AvProfile = "720p30";

/** The speaker volume assumed before the robot has confirmed any. */
export const defaultVolume = 20;

export const avEvents = {
  discover: "video:discover",
  capabilities: "video:capabilities",
  open: "video:open",
  session: "video:session",
  signal: "video:signal",
  state: "video:state",
  close: "video:close",
  error: "video:error",
  volume: "audio:volume",
  volumeState: "audio:volume_state",
} as const;

export type CloseReason =
  | "standby"
  | "setup_failed"
  | "answer_failed"
  | "rtc_failed"
  | "rtc_closed"
  | "device_failed"
  | "candidate_limit"
  | "permission_lost"
  | "device_offline"
  | "manual"
  | "dispose";

/** The status texts of the session; the dashes are em dashes. */
export const avStatus = {
  disconnected: "Media disconnected",
  connecting: "Connecting media",
  reconnecting: "Reconnecting",
  videoConnected: "Video connected",
  speakerUnavailable: "Robot speaker unavailable",
  robotAudioConnected: "Robot audio connected",
  microphoneMuted: "Robot microphone muted — click MIC to enable",
  robotAudioBlocked: "Robot audio blocked — click MIC to enable",
  robotAudioUnavailable: "Robot audio unavailable",
  iceLost: "Media disconnected — check ICE/TURN",
  volumeNotConfirmed: "Speaker volume not confirmed",
  h264Unavailable: "H.264 is unavailable",
  pcmaUnavailable: "PCMA/8000/mono is unavailable",
  /** The engine has no peer connection at all, as in some WebKit builds. */
  webrtcUnavailable: "WebRTC is unavailable",
  /** The video track arrived but the element cannot play it. */
  videoPlaybackFailed: "Video playback failed",
} as const;

/** "Media disconnected: <detail>". */
export function disconnectedWith(detail: string): string {
  return `${avStatus.disconnected}: ${detail}`;
}

/** The state before the robot has said anything. */
export const p4AvDefaults: Readonly<P4AvState> = Object.freeze({
  available: false,
  profile: defaultProfile,
  profiles: Object.freeze([]),
  status: avStatus.disconnected,
  profileError: null,
  video: false,
  robotAudio: false,
  robotMicrophoneEnabled: false,
  speakerReady: false,
  sound: false,
  volume: null,
  requestedVolume: defaultVolume,
  currentA: null,
});

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The ids of the entries the robot marks supported, in its order, from the
 * first `maxCapabilityProfiles` entries.
 */
export function supportedProfiles(entries: unknown): string[] {
  if (!Array.isArray(entries)) return [];
  const ids: string[] = [];
  const read =
    entries.length > maxCapabilityProfiles ? entries.slice(0, maxCapabilityProfiles) : entries;
  for (const entry of read) {
    if (isRecord(entry) && typeof entry.id === "string" && entry.supported === true) {
      ids.push(entry.id);
    }
  }
  return ids;
}

/**
 * Whether the robot's audio description is the one the page can speak: PCMA
 * at 8 kHz mono in both directions, with nothing the robot reserves. Any
 * other description keeps the session from opening at all.
 */
export function isUsableAudio(audio: unknown): boolean {
  return (
    isRecord(audio) &&
    audio.codec === "pcma" &&
    audio.sample_rate === 8000 &&
    audio.channels === 1 &&
    audio.send === true &&
    audio.receive === true &&
    audio.supported === true &&
    audio.reason === ""
  );
}

/**
 * The profile to ask for: the wanted one while the robot supports it, else
 * the first of the protocol's profiles that the robot offers, so that a
 * robot without the default profile still gets video. Null when the robot
 * offers none of them.
 */
export function chooseProfile(wanted: string, supported: readonly string[]): string | null {
  if (supported.includes(wanted)) return wanted;
  return avProfiles.find((profile) => supported.includes(profile)) ?? null;
}

/** The capabilities payload when it is this robot's "webrtc-av-v2" announcement. */
export function readCapabilities(
  payload: unknown,
  robotId: string,
): { profiles: string[]; audioUsable: boolean } | null {
  if (!isRecord(payload) || payload.tessirod_id !== robotId || payload.protocol !== avProtocol) {
    return null;
  }
  return {
    profiles: supportedProfiles(payload.profiles),
    audioUsable: isUsableAudio(payload.audio),
  };
}

/** The session payload when it answers this robot's request for `wanted`. */
export function readSessionOffer(
  payload: unknown,
  robotId: string,
  wanted: string,
): AvSessionOffer | null {
  if (
    !isRecord(payload) ||
    payload.tessirod_id !== robotId ||
    payload.protocol !== avProtocol ||
    payload.profile !== wanted ||
    !isSessionId(payload.session_id)
  ) {
    return null;
  }
  return {
    tessirod_id: robotId,
    protocol: avProtocol,
    profile: wanted,
    session_id: payload.session_id,
    ice_servers: payload.ice_servers,
  };
}

/**
 * The peer connection's configuration: the hub's ICE servers when it sent a
 * list, and one transport for every medium.
 */
export function rtcConfiguration(session: Pick<AvSessionOffer, "ice_servers">): RTCConfiguration {
  const configuration: RTCConfiguration = { bundlePolicy: "max-bundle" };
  if (Array.isArray(session.ice_servers)) {
    configuration.iceServers = boundedIceServers(session.ice_servers).flatMap((entry: unknown) => {
      const server = iceServer(entry);
      return server === null ? [] : [server];
    });
  }
  return configuration;
}

/**
 * One ICE server of the hub's list, rebuilt from its checked fields, or null.
 * The list comes from outside and reaches the engine (in the desktop window,
 * native code) as it stands, so a wrong type (a null user name, a number for
 * an address) must never get that far: such an entry is left out and the
 * others still serve. So is an entry past the limits of its fields.
 */
export function iceServer(entry: unknown): RTCIceServer | null {
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return null;
  const { urls, username, credential } = entry as Record<string, unknown>;
  const validUrls =
    typeof urls === "string" ||
    (Array.isArray(urls) && urls.length > 0 && urls.every((url) => typeof url === "string"));
  if (!validUrls) return null;
  if (username !== undefined && typeof username !== "string") return null;
  if (credential !== undefined && typeof credential !== "string") return null;
  if (!iceServerWithinLimits(urls, username, credential)) return null;
  const server: RTCIceServer = { urls };
  if (username !== undefined) server.username = username;
  if (credential !== undefined) server.credential = credential;
  return server;
}

/** A speaker volume as the protocol carries it: an integer from 0 to 100. */
export function isPercent(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= 100;
}

/** The codecs of the engine's list that the robot's H.264 video can use. */
export function h264Codecs(codecs: readonly RTCRtpCodec[]): RTCRtpCodec[] {
  return codecs.filter((codec) => codec.mimeType.toLowerCase() === "video/h264");
}

/** The codecs of the engine's list that are PCMA at 8 kHz mono; no channel count means mono. */
export function pcmaCodecs(codecs: readonly RTCRtpCodec[]): RTCRtpCodec[] {
  return codecs.filter(
    (codec) =>
      codec.mimeType.toLowerCase() === "audio/pcma" &&
      codec.clockRate === 8000 &&
      (codec.channels ?? 1) === 1,
  );
}

/**
 * A candidate line from the hub as the engine takes it: without a leading
 * "a=" and on the first media line, which under "max-bundle" carries the one
 * transport of all media. "end-of-candidates" becomes the end marker.
 */
export function remoteCandidateInit(text: string): RTCIceCandidateInit {
  if (text === "end-of-candidates") return { candidate: "" };
  return { candidate: text.startsWith("a=") ? text.slice(2) : text, sdpMLineIndex: 0 };
}
