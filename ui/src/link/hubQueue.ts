// The hub's queued messages stand apart from the transport, which needs the
// socket library, so that the lease gate can ask about the queue without
// loading that library: a module that stands in for the library may then
// build on the gate.

/**
 * What the page knows about the hub messages waiting for its thread, for a
 * lease gate that must not count a grant as lapsed while its renewal is
 * already here but unread. Times are the page's `performance.now()`.
 */
export interface HubQueue {
  /** When the hub message being handled right now reached the page's machine; null outside one. */
  arrival(): number | null;
  /**
   * Settles once every hub message that reached the machine before this call
   * has been handled by the page; null when no such message can be waiting.
   */
  read(): Promise<void> | null;
}

/** A socket whose messages may wait in the page's queue. */
export interface QueuedSocket {
  /** Settles once every message passed on to the page before this call has been handled. */
  read(): Promise<void>;
}

/** The worker sockets that are open or opening, whose messages may be queued. */
const liveSockets = new Set<QueuedSocket>();
let handlingArrival: number | null = null;

/** The socket's messages may now wait in the page's queue. */
export function socketOpened(socket: QueuedSocket): void {
  liveSockets.add(socket);
}

/** Nothing more can come from the socket. */
export function socketClosed(socket: QueuedSocket): void {
  liveSockets.delete(socket);
}

/**
 * The page handles a hub message that reached the machine at `arrival`
 * (`performance.now()`) until `endHandling` is called with the same time.
 */
export function beginHandling(arrival: number): void {
  handlingArrival = arrival;
}

export function endHandling(arrival: number): void {
  if (handlingArrival === arrival) handlingArrival = null;
}

/** The hub messages of every socket a worker owns. */
export const workerHubQueue: HubQueue = {
  arrival: () => handlingArrival,
  read: () => {
    if (liveSockets.size === 0) return null;
    return Promise.all([...liveSockets].map((socket) => socket.read())).then(() => undefined);
  },
};

/**
 * Hands a message that arrived at `arrival` to `deliver`, the arrival held
 * as being handled until the client's own microtask, which hands the decoded
 * event to its listeners and is queued by the end of `deliver`, has run.
 */
export function handleArrival(arrival: number, deliver: () => void): void {
  beginHandling(arrival);
  try {
    deliver();
  } finally {
    queueMicrotask(() => endHandling(arrival));
  }
}
