import { invoke } from "./invoke";
import { listen, listenMedia } from "./listen";
import type { Unlisten } from "./types";

/** The shell's peer-connection event name; every event names its `pc`. */
const RTC_EVENT = "rtc://event";

/** One event of a native peer connection, as the shell sends it. */
export interface RtcEvent {
  pc: number;
  type: string;
  [field: string]: unknown;
}

/** Runs one command of the shell's peer-connection plug-in. */
export function rtcCommand<T>(name: string, args: Record<string, unknown>): Promise<T> {
  return invoke<T>(`plugin:rtc|${name}`, args);
}

/**
 * Hears every event of every native peer connection until unlistened. The
 * media they receive comes among them as "video" and "audio" events whose
 * `data` is the bytes (see `ShellMedia`).
 */
export function listenRtc(handler: (event: RtcEvent) => void): Unlisten {
  const stopEvents = listen<RtcEvent>(RTC_EVENT, handler);
  const stopMedia = listenMedia((media) => handler({ ...media }));
  return () => {
    stopEvents();
    stopMedia();
  };
}
