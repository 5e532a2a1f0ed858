import { WebSocket as StandardWebSocket } from "socket.io-client";
import { BoundedPolling } from "./hubPolling";
import { handleArrival, socketClosed, socketOpened, type QueuedSocket } from "./hubQueue";
import type { HubSocketCommand, HubSocketEvent } from "./hubSocketProtocol";
import { hasNativeHubSocket, NativeWebSocket } from "./nativeHubSocket";

/** The handlers the engine's WebSocket transport sets on its socket. */
type Handler = ((event: unknown) => void) | null;

/** Creates the worker that owns the socket; a test may give its own. */
export type HubWorkerFactory = () => Worker;

const createHubWorker: HubWorkerFactory = () =>
  new Worker(new URL("./hubSocket.worker.ts", import.meta.url), {
    type: "module",
    name: "robot-hub-socket",
  });

/**
 * The part of a WebSocket that the engine's transport uses, standing on the
 * page's thread for the socket that a worker owns. Events arrive in the order
 * the worker saw them; after the socket has closed, the worker ends.
 */
export class WorkerWebSocket implements QueuedSocket {
  binaryType: BinaryType = "arraybuffer";
  onopen: Handler = null;
  onmessage: Handler = null;
  onerror: Handler = null;
  onclose: Handler = null;
  private readonly worker: Worker;
  private nextRead = 0;
  private readonly reads = new Map<number, () => void>();

  constructor(url: string, createWorker: HubWorkerFactory = createHubWorker) {
    this.worker = createWorker();
    this.worker.onmessage = (event: MessageEvent<HubSocketEvent>) => this.receive(event.data);
    // A worker that cannot start is a socket that cannot open.
    this.worker.onerror = () => {
      this.onerror?.(new Event("error"));
      this.closed({ kind: "close", code: 1006, reason: "", wasClean: false });
    };
    socketOpened(this);
    this.command({ kind: "open", url });
  }

  /** Settles once every message the worker had passed on before this call has been handled. */
  read(): Promise<void> {
    const id = ++this.nextRead;
    return new Promise((resolve) => {
      this.reads.set(id, resolve);
      this.command({ kind: "read", id });
    });
  }

  send(data: string | ArrayBuffer | ArrayBufferView): void {
    this.command({ kind: "send", data });
  }

  close(): void {
    this.command({ kind: "close" });
  }

  private command(command: HubSocketCommand): void {
    this.worker.postMessage(command);
  }

  private receive(event: HubSocketEvent): void {
    switch (event.kind) {
      case "open":
        this.onopen?.(new Event("open"));
        break;
      case "message": {
        // On the page's clock; never later than now, whatever the two clocks' rounding.
        const arrival = Math.min(event.at - performance.timeOrigin, performance.now());
        handleArrival(arrival, () => this.onmessage?.({ data: event.data }));
        break;
      }
      case "read":
        this.reads.get(event.id)?.();
        this.reads.delete(event.id);
        break;
      case "error":
        this.onerror?.(new Event("error"));
        break;
      case "close":
        this.closed(event);
        break;
    }
  }

  private closed(event: HubSocketEvent & { kind: "close" }): void {
    this.worker.terminate();
    socketClosed(this);
    // Nothing more can come from this socket.
    for (const resolve of this.reads.values()) resolve();
    this.reads.clear();
    this.onclose?.({ code: event.code, reason: event.reason, wasClean: event.wasClean });
  }
}

/** The engine's WebSocket transport over a socket that a worker owns. */
export class WorkerWebSocketTransport extends StandardWebSocket {
  override createSocket(uri: string): WorkerWebSocket {
    return new WorkerWebSocket(uri);
  }
}

/**
 * The engine's WebSocket transport over a socket that the shell owns: in the
 * program's window the engine hands every WebSocket message to the page's
 * thread on its way to a worker, so only the shell can refuse a long one
 * before the page pays for it.
 */
export class NativeWebSocketTransport extends StandardWebSocket {
  override createSocket(uri: string): NativeWebSocket {
    return new NativeWebSocket(uri);
  }
}

/**
 * The transports of the hub connection, WebSocket first, then long-polling:
 * the WebSocket held by the shell inside the program's window, else read by
 * a worker where the page can start one, and polls read with a cap;
 * elsewhere (outside a browser) the transports as named, which the library
 * then picks for its platform.
 */
export function hubTransports<Names>(
  names: Names,
):
  | Names
  | [typeof NativeWebSocketTransport | typeof WorkerWebSocketTransport, typeof BoundedPolling] {
  if (hasNativeHubSocket()) return [NativeWebSocketTransport, BoundedPolling];
  return typeof Worker === "function" ? [WorkerWebSocketTransport, BoundedPolling] : names;
}
