import { fromBase64, toBase64 } from "./base64";
import { invoke } from "./invoke";
import { listen } from "./listen";
import type { Unlisten } from "./types";

/** The shell's hub socket event name; every event names its `socket`. */
const HUB_SOCKET_EVENT = "hub-socket://event";

/** One event of a native hub socket, with a binary message's bytes read out of base64. */
export type HubSocketShellEvent =
  | { socket: number; type: "open" }
  | { socket: number; type: "message"; data: string | ArrayBuffer }
  | { socket: number; type: "close"; code: number; reason: string; wasClean: boolean };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The event as the page uses it, or null for a payload of another shape. */
function readEvent(payload: unknown): HubSocketShellEvent | null {
  if (!isRecord(payload) || typeof payload.socket !== "number") return null;
  const { socket } = payload;
  switch (payload.type) {
    case "open":
      return { socket, type: "open" };
    case "message": {
      if (typeof payload.data !== "string") return null;
      if (payload.binary !== true) return { socket, type: "message", data: payload.data };
      try {
        return { socket, type: "message", data: fromBase64(payload.data).buffer };
      } catch {
        return null;
      }
    }
    case "close":
      if (typeof payload.code !== "number" || typeof payload.reason !== "string") return null;
      return {
        socket,
        type: "close",
        code: payload.code,
        reason: payload.reason,
        wasClean: payload.wasClean === true,
      };
    default:
      return null;
  }
}

/** Opens a native socket to the robot hub; the shell refuses any other address. */
export async function openHubSocket(url: string): Promise<number> {
  const opened = await invoke<{ socket: number }>("plugin:hub-socket|open", { url });
  return opened.socket;
}

export function sendHubSocket(socket: number, data: string | Uint8Array): Promise<void> {
  return typeof data === "string"
    ? invoke<void>("plugin:hub-socket|send", { socket, data, binary: false })
    : invoke<void>("plugin:hub-socket|send", { socket, data: toBase64(data), binary: true });
}

export function closeHubSocket(socket: number): Promise<void> {
  return invoke<void>("plugin:hub-socket|close", { socket });
}

/** Settles once every hub socket event the shell sent before this call has been handled. */
export function readHubSockets(): Promise<void> {
  return invoke<void>("plugin:hub-socket|read", {});
}

/** Hears every event of every native hub socket until unlistened. */
export function listenHubSocket(handler: (event: HubSocketShellEvent) => void): Unlisten {
  return listen<unknown>(HUB_SOCKET_EVENT, (payload) => {
    const event = readEvent(payload);
    if (event !== null) handler(event);
  });
}
