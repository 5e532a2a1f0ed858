// The wire between the page and the shell. The shell defines a frozen global
// before any page script runs and talks to the page through DOM custom events
// on `document` whose detail is a JSON string. Everything that knows those
// names and that encoding lives in this file, so a change on the native side
// touches only it.

import type { InvokeReply, InvokeRequest, ShellEvent, ShellMedia, Unlisten } from "./types";

const SHELL_GLOBAL = "__QUORVANE_SHELL__";
const INVOKE_EVENT = "quorvane:invoke";
const REPLY_EVENT = "quorvane:reply";
const SHELL_EVENT = "quorvane:event";
// Received media comes as bytes, not JSON: its detail is an object whose
// `data` is an ArrayBuffer.
const MEDIA_EVENT = "quorvane:media";

declare global {
  interface Window {
    [SHELL_GLOBAL]?: unknown;
  }
}

/** True when the page runs inside the Quorvane shell. */
export function inShell(): boolean {
  return typeof window !== "undefined" && window[SHELL_GLOBAL] != null;
}

/** Throws when the arguments cannot be written as JSON (cycles, BigInt). */
export function sendRequest(request: InvokeRequest): void {
  const detail = JSON.stringify(request);
  document.dispatchEvent(new CustomEvent(INVOKE_EVENT, { detail }));
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function parseDetail(event: Event): Record<string, unknown> | null {
  const detail: unknown = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== "string") return null;
  try {
    const parsed: unknown = JSON.parse(detail);
    return isRecord(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

// Any script in the page can dispatch these events, and the shell only ever
// sends well-formed JSON strings, so anything else is dropped here. That keeps
// a stray or forged event from settling a call with a value of the wrong shape
// or throwing inside the listener.
function parseReply(event: Event): InvokeReply | null {
  const reply = parseDetail(event);
  if (reply === null) return null;
  const { id, ok } = reply;
  if (typeof id !== "number" || !Number.isSafeInteger(id)) return null;
  if (ok === true) return { id, ok, value: reply.value };
  if (ok === false && typeof reply.error === "string") return { id, ok, error: reply.error };
  return null;
}

function parseShellEvent(event: Event): ShellEvent | null {
  const message = parseDetail(event);
  if (message === null || typeof message.event !== "string") return null;
  return { event: message.event, payload: message.payload };
}

function parseMedia(event: Event): ShellMedia | null {
  const detail: unknown = (event as CustomEvent<unknown>).detail;
  if (!isRecord(detail)) return null;
  const { pc, transceiver, type, key, timestamp, data } = detail;
  if (typeof pc !== "number" || typeof transceiver !== "number") return null;
  if (type !== "video" && type !== "audio") return null;
  if (typeof key !== "boolean" || typeof timestamp !== "number") return null;
  if (!(data instanceof ArrayBuffer)) return null;
  return { pc, transceiver, type, key, timestamp, data: new Uint8Array(data) };
}

/** Hands every well-formed `name` event on `document` to `handler`. */
function onDocumentEvent<T>(
  name: string,
  parse: (event: Event) => T | null,
  handler: (value: T) => void,
): Unlisten {
  const listener = (event: Event) => {
    const value = parse(event);
    if (value !== null) handler(value);
  };
  document.addEventListener(name, listener);
  return () => document.removeEventListener(name, listener);
}

export function onReply(handler: (reply: InvokeReply) => void): Unlisten {
  return onDocumentEvent(REPLY_EVENT, parseReply, handler);
}

export function onShellEvent(handler: (message: ShellEvent) => void): Unlisten {
  return onDocumentEvent(SHELL_EVENT, parseShellEvent, handler);
}

export function onShellMedia(handler: (media: ShellMedia) => void): Unlisten {
  return onDocumentEvent(MEDIA_EVENT, parseMedia, handler);
}
