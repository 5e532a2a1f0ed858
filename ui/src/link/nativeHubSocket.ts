import {
  closeHubSocket,
  inShell,
  listenHubSocket,
  openHubSocket,
  readHubSockets,
  sendHubSocket,
  type HubSocketShellEvent,
  type Unlisten,
} from "../bridge";
import { reportOverLimit } from "../foundation/intakeLimits";
import { handleArrival, socketClosed, socketOpened, type QueuedSocket } from "./hubQueue";

/** The handlers the engine's WebSocket transport sets on its socket. */
type Handler = ((event: unknown) => void) | null;

/** The close code of a peer that ends the connection for a message too big. */
export const messageTooBig = 1009;

/**
 * Events kept that arrive before the shell's answer has named this socket
 * (they may be another socket's, which is known only then); the shell sends
 * this socket's first event only after the handshake, so a few at most. Past
 * this, the socket ends once named rather than go on with a hole.
 */
const maxEarlyEvents = 256;

/** True where the shell can hold the hub's socket for the page. */
export function hasNativeHubSocket(): boolean {
  return inShell();
}

/**
 * The part of a WebSocket that the engine's transport uses, standing on the
 * page's thread for a socket that the shell owns. The shell drops any
 * message past the link's limit unread where it enters the program, so such
 * a message never reaches the page's thread, and the connection goes on.
 */
export class NativeWebSocket implements QueuedSocket {
  binaryType: BinaryType = "arraybuffer";
  onopen: Handler = null;
  onmessage: Handler = null;
  onerror: Handler = null;
  onclose: Handler = null;
  private socket: number | null = null;
  private early: HubSocketShellEvent[] = [];
  private earlyLost = false;
  private open = false;
  private done = false;
  private closeAsked = false;
  private readonly stopListening: Unlisten;

  constructor(url: string) {
    this.stopListening = listenHubSocket((event) => this.heard(event));
    socketOpened(this);
    openHubSocket(url).then(
      (socket) => this.named(socket),
      () => {
        // A refused address is a socket that cannot open.
        this.onerror?.(new Event("error"));
        this.closed(1006, "", false);
      },
    );
  }

  /** Settles once every message the shell had sent before this call has been handled. */
  read(): Promise<void> {
    if (this.done) return Promise.resolve();
    return readHubSockets().catch(() => undefined);
  }

  send(data: string | ArrayBuffer | ArrayBufferView): void {
    if (!this.open || this.socket === null) {
      throw new DOMException("The hub socket is not open", "InvalidStateError");
    }
    const bytes =
      typeof data === "string"
        ? data
        : data instanceof ArrayBuffer
          ? new Uint8Array(data)
          : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    // A send the shell refuses found the socket closing; its close event follows.
    sendHubSocket(this.socket, bytes).catch(() => undefined);
  }

  close(): void {
    if (this.done || this.closeAsked) return;
    this.closeAsked = true;
    if (this.socket !== null) closeHubSocket(this.socket).catch(() => undefined);
  }

  private named(socket: number): void {
    this.socket = socket;
    const early = this.early;
    this.early = [];
    for (const event of early) if (event.socket === socket) this.receive(event);
    if (this.earlyLost && !this.done) {
      // Events were lost while the socket had no name: what the link reads
      // would have a hole, so the socket ends as a lost one and the link
      // opens another.
      this.closeAsked = true;
      closeHubSocket(socket).catch(() => undefined);
      this.receive({ socket, type: "close", code: 1006, reason: "", wasClean: false });
      return;
    }
    if (this.closeAsked && !this.done) closeHubSocket(socket).catch(() => undefined);
  }

  private heard(event: HubSocketShellEvent): void {
    if (this.socket === null) {
      if (this.early.length < maxEarlyEvents) this.early.push(event);
      else this.earlyLost = true;
      return;
    }
    if (event.socket === this.socket) this.receive(event);
  }

  private receive(event: HubSocketShellEvent): void {
    if (this.done) return;
    switch (event.type) {
      case "open":
        this.open = true;
        this.onopen?.(new Event("open"));
        break;
      case "message": {
        const arrival = performance.now();
        handleArrival(arrival, () => this.onmessage?.({ data: event.data }));
        break;
      }
      case "close":
        if (event.code === messageTooBig) {
          reportOverLimit("robot hub message", "1048576 bytes");
        }
        // As a browser's socket does, a connection that failed (refused,
        // lost or ended for a message too big) reports an error before its
        // close: the engine tries its next transport only on an error.
        if (!event.wasClean) this.onerror?.(new Event("error"));
        this.closed(event.code, event.reason, event.wasClean);
        break;
    }
  }

  private closed(code: number, reason: string, wasClean: boolean): void {
    if (this.done) return;
    this.done = true;
    this.open = false;
    this.stopListening();
    socketClosed(this);
    this.onclose?.({ code, reason, wasClean });
  }
}
