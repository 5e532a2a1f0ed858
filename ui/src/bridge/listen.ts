import { inShell, onShellEvent, onShellMedia } from "./transport";
import type { ShellMedia, Unlisten } from "./types";

/**
 * Calls `handler` with the payload of every shell event named `event` until
 * the returned function is called; calling it again does nothing. Outside the
 * shell nobody sends events, so nothing is registered at all.
 */
export function listen<T>(event: string, handler: (payload: T) => void): Unlisten {
  if (!inShell()) return () => undefined;
  let stop: Unlisten | null = onShellEvent((message) => {
    if (message.event === event) handler(message.payload as T);
  });
  return () => {
    stop?.();
    stop = null;
  };
}

/**
 * Calls `handler` with every unit of received media the shell sends, in
 * order with its events, until the returned function is called. Outside the
 * shell nothing is registered.
 */
export function listenMedia(handler: (media: ShellMedia) => void): Unlisten {
  if (!inShell()) return () => undefined;
  let stop: Unlisten | null = onShellMedia(handler);
  return () => {
    stop?.();
    stop = null;
  };
}
