// The page side of the shell's HTTP fetch plug-in: a fetch with the standard
// arguments and result whose request the shell's native HTTP client makes,
// inside the shell's allowlist. Loaded on first use, so it has no effects of
// its own when imported.

import { fromBase64, toBase64 } from "./base64";
import { errorText, invoke } from "./invoke";

/** The message of the rejection when the caller's signal cancels a request. */
export const REQUEST_CANCELLED = "Request cancelled";

/** The answer head as the plug-in reports it; `rid` names the body. */
interface AnswerHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

interface BodyPiece {
  chunk: string;
  done: boolean;
}

// Statuses whose answers have no body; a Response refuses one for them.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function cancelled(): Error {
  return new Error(REQUEST_CANCELLED);
}

// The shell rejects with its error text; callers get an Error, as from any
// failed fetch.
function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(errorText(reason));
}

function answerHeaders(pairs: [string, string][]): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch {
      // A header the platform cannot hold (a value that is no byte string)
      // is dropped rather than failing the whole answer.
    }
  }
  return headers;
}

/**
 * Sends a request through the shell's HTTP client. Method, URL, headers and
 * body are sent; `cache` and `credentials` have no meaning there. Resolves
 * with the answer whatever its status; rejects with an Error carrying the
 * shell's text when the request is refused or fails, and with the message
 * "Request cancelled" when `init.signal` is aborted before or while it runs.
 */
export async function fetch(url: string, init: RequestInit = {}): Promise<Response> {
  const signal = init.signal ?? null;
  if (signal?.aborted) throw cancelled();

  // The platform's Request does the normalising that fetch would: method
  // case, header validation, the body's bytes and its default content type.
  const request = new Request(url, {
    method: init.method,
    headers: init.headers,
    body: init.body,
  });
  const body = request.body === null ? null : toBase64(new Uint8Array(await request.arrayBuffer()));
  if (signal?.aborted) throw cancelled();

  let requestId: number | null = null;
  let bodyId: number | null = null;
  let aborted = false;
  let bodyController: ReadableStreamDefaultController<Uint8Array> | null = null;
  let rejectAborted: (error: Error) => void = () => undefined;
  const abortion = new Promise<never>((_resolve, reject) => {
    rejectAborted = reject;
  });
  // Nothing may be waiting on it when the signal fires.
  abortion.catch(() => undefined);

  const cancelNative = () => {
    const call =
      bodyId !== null
        ? invoke("plugin:http|fetch_cancel_body", { rid: bodyId })
        : requestId !== null
          ? invoke("plugin:http|fetch_cancel", { rid: requestId })
          : null;
    // The request may have ended meanwhile; there is nothing left to cancel then.
    call?.catch(() => undefined);
  };
  const onAbort = () => {
    aborted = true;
    rejectAborted(cancelled());
    cancelNative();
    // Erroring a body that has already ended changes nothing.
    bodyController?.error(cancelled());
  };
  const stopWatching = () => signal?.removeEventListener("abort", onAbort);
  signal?.addEventListener("abort", onAbort, { once: true });

  let head: AnswerHead;
  try {
    const started = invoke<number>("plugin:http|fetch", {
      method: request.method,
      url: request.url,
      headers: [...request.headers],
      body,
    }).then((id) => {
      requestId = id;
      // Aborted while the shell was starting it: cancel it now that it has a name.
      if (aborted) cancelNative();
      return id;
    });
    const rid = await Promise.race([started, abortion]);
    head = await Promise.race([invoke<AnswerHead>("plugin:http|fetch_send", { rid }), abortion]);
    bodyId = head.rid;
  } catch (error) {
    stopWatching();
    throw aborted ? cancelled() : asError(error);
  }

  const readBody = (): Promise<BodyPiece> =>
    Promise.race([invoke<BodyPiece>("plugin:http|fetch_read_body", { rid: head.rid }), abortion]);

  let stream: ReadableStream<Uint8Array> | null = null;
  if (NULL_BODY_STATUSES.has(head.status)) {
    stopWatching();
    cancelNative();
  } else {
    stream = new ReadableStream<Uint8Array>({
      start: (controller) => {
        bodyController = controller;
      },
      pull: async (controller) => {
        try {
          const piece = await readBody();
          if (piece.chunk !== "") controller.enqueue(fromBase64(piece.chunk));
          if (piece.done) {
            stopWatching();
            controller.close();
          }
        } catch (error) {
          stopWatching();
          controller.error(aborted ? cancelled() : asError(error));
        }
      },
      cancel: () => {
        stopWatching();
        cancelNative();
      },
    });
  }

  let response: Response;
  try {
    response = new Response(stream, {
      status: head.status,
      statusText: head.statusText,
      headers: answerHeaders(head.headers),
    });
  } catch (error) {
    // A status or reason the platform cannot represent.
    stopWatching();
    cancelNative();
    throw asError(error);
  }
  // A constructed Response has no URL of its own; callers may read the
  // final address after redirects as they would from the platform's fetch.
  Object.defineProperty(response, "url", { value: head.url });
  return response;
}
