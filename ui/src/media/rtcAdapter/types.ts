import type { RtcEvent, Unlisten } from "../../bridge";

/** The shell's peer-connection plug-in, injected so tests can fake it. */
export interface NativeRtc {
  command: <T>(name: string, args: Record<string, unknown>) => Promise<T>;
  listen: (handler: (event: RtcEvent) => void) => Unlisten;
}

/** The native peer connection and transceiver received media arrives on. */
export interface ReceivedOn {
  pc: Promise<number>;
  transceiver: Promise<number>;
}

/** Where received media is turned into tracks the page can show and hear. */
export interface MediaSinks {
  video: (from: ReceivedOn) => VideoSink;
  audio: () => AudioSink;
}

export interface VideoSink {
  readonly track: MediaStreamTrack;
  push: (accessUnit: Uint8Array, key: boolean, timestampUs: number) => void;
  stop: () => void;
}

export interface AudioSink {
  readonly track: MediaStreamTrack;
  push: (alaw: Uint8Array) => void;
  stop: () => void;
}

/** Sends a page track to the robot as A-law; stopped when replaced. */
export type AudioSource = (track: MediaStreamTrack, send: (alaw: Uint8Array) => void) => () => void;
