// Messages between the page's hub transport and the worker that owns the
// hub's WebSocket.

/** From the page to the worker. */
export type HubSocketCommand =
  | { kind: "open"; url: string }
  | { kind: "send"; data: string | ArrayBuffer | ArrayBufferView }
  | { kind: "close" };

/** From the worker to the page. */
export type HubSocketEvent =
  | { kind: "open" }
  | { kind: "message"; data: string | ArrayBuffer }
  | { kind: "error" }
  | { kind: "close"; code: number; reason: string; wasClean: boolean };
