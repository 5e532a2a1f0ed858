import { fromBase64 } from "./base64";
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
 * A unit of media that came as an event, as it comes to a page without the
 * program's web-process extension, with its base64 text read into bytes;
 * other events as they are; nothing for a unit whose data is no base64.
 */
function withBytes(event: RtcEvent): RtcEvent | null {
  if (event.type !== "video" && event.type !== "audio") return event;
  if (typeof event.data !== "string") return null;
  try {
    return { ...event, data: fromBase64(event.data) };
  } catch {
    return null;
  }
}

/**
 * Hears every event of every native peer connection until unlistened. The
 * media they receive comes among them as "video" and "audio" events whose
 * `data` is the bytes (see `ShellMedia`), whichever way the shell sent them.
 */
export function listenRtc(handler: (event: RtcEvent) => void): Unlisten {
  const stopEvents = listen<RtcEvent>(RTC_EVENT, (event) => {
    const read = withBytes(event);
    if (read !== null) handler(read);
  });
  const stopMedia = listenMedia((media) => handler({ ...media }));
  return () => {
    stopEvents();
    stopMedia();
  };
}
