import { inShell, onReply, sendRequest } from "./transport";
import type { InvokeReply } from "./types";

/** The rejection of every call made outside the shell. */
export const NOT_IN_SHELL = "Not running in the Quorvane shell";

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

// Ids only need to be unique for the page's life; the shell echoes them back.
let nextId = 1;
const pending = new Map<number, PendingCall>();
let listening = false;

function settle(reply: InvokeReply): void {
  const call = pending.get(reply.id);
  // An id we are not waiting for was either never issued by this page or has
  // already been answered; settling it again would break "answered once".
  if (call === undefined) return;
  pending.delete(reply.id);
  if (reply.ok) call.resolve(reply.value);
  else call.reject(reply.error);
}

/**
 * Runs a shell command. Resolves with the command's value; rejects with the
 * shell's error text as a plain string (callers match on the exact text), or
 * with an Error when the arguments cannot be sent at all.
 */
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  if (!inShell()) {
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- bridge failures are plain texts by contract, like the shell's own.
    return Promise.reject(NOT_IN_SHELL);
  }
  if (!listening) {
    // One listener serves every call for the page's life.
    onReply(settle);
    listening = true;
  }
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    // Registered before sending: the shell may answer during the dispatch.
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      sendRequest({ id, cmd, args: args ?? {} });
    } catch (error) {
      // JSON.stringify throws TypeError for cycles and BigInt, but a toJSON
      // method may throw anything.
      pending.delete(id);
      reject(error instanceof Error ? error : new Error(errorText(error)));
    }
  });
}

/** The text of a rejection: the shell's string itself, or an Error's message. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
