// Messages between the page's hub transport and the worker that owns the
// hub's WebSocket.

/** From the page to the worker. */
export type HubSocketCommand =
  | { kind: "open"; url: string }
  | { kind: "send"; data: string | ArrayBuffer | ArrayBufferView }
  | { kind: "close" }
  /** Asks for a `read` answer behind every message the worker has passed on so far. */
  | { kind: "read"; id: number };

/**
 * From the worker to the page. A message carries the time at which the worker
 * received it (`performance.timeOrigin` + `performance.now()` on the worker's
 * clock), so that the page can tell how long it waited in the page's queue.
 */
export type HubSocketEvent =
  | { kind: "open" }
  | { kind: "message"; data: string | ArrayBuffer; at: number }
  | { kind: "error" }
  | { kind: "close"; code: number; reason: string; wasClean: boolean }
  | { kind: "read"; id: number };
