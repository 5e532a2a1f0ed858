import type { LinkSocket } from "../link";

/** The publication answer of `pelkor_live_publish`. */
export interface LiveAnswer {
  sdp: string;
  resource: string;
  sourceId: string;
}

/** One telemetry sample as `pelkor_live_telemetry` takes it, keys in order. */
export interface LiveTelemetrySample {
  sourceId: string;
  sequence: number;
  ageMs: number;
  voltage: number | null;
  current: number | null;
  temperature: number | null;
  charging: boolean | null;
}

/** What the live classes need from the page; injected so tests can fake it. */
export interface LiveEnvironment {
  /** The shell's command bridge. */
  invoke: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  /** True when the page runs inside the desktop shell. */
  inShell: () => boolean;
  createPeerConnection: (configuration: RTCConfiguration) => RTCPeerConnection;
  createMediaStream: (tracks: MediaStreamTrack[]) => MediaStream;
  /** Milliseconds of a monotonic clock. */
  now: () => number;
  setInterval: (step: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
  setTimeout: (step: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

/** The socket the telemetry forwarder listens on. */
export type TelemetrySocket = Pick<LinkSocket, "on" | "off">;
