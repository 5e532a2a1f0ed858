import type { LinkSocket } from "../link";

type Fields = Readonly<Record<string, unknown>>;

/** The hub's proximity events, each with the handler of its payload. */
export interface CalvornEventHandlers {
  /** The roster comes as it is: a payload that is not a list counts as an empty roster. */
  ble_roster: (payload: unknown) => void;
  ble_action_result: (payload: Fields) => void;
  "calvorn:menu": (payload: Fields) => void;
  "calvorn:menu.updated": (payload: Fields) => void;
  "calvorn:result": (payload: Fields) => void;
  "calvorn:payment.ready": (payload: Fields) => void;
  "calvorn:payment.claimed": (payload: Fields) => void;
  "calvorn:request.sent": (payload: Fields) => void;
  "calvorn:request.resolved": (payload: Fields) => void;
  "calvorn:request.incoming": (payload: Fields) => void;
  "calvorn:request.ack": (payload: Fields) => void;
  "calvorn:error": (payload: Fields) => void;
}

/** A payload's fields; anything but an object has none, so a malformed event finds nothing to act on. */
export function fieldsOf(payload: unknown): Fields {
  return typeof payload === "object" && payload !== null && !Array.isArray(payload)
    ? (payload as Fields)
    : {};
}

/**
 * `bindCalvornEvents`: binds the handlers once on a new socket. Every event
 * of a socket that `isStale` reports discarded is ignored; the handlers read
 * the network's state when the event arrives, not when they were bound.
 */
export function bindCalvornEvents(
  socket: LinkSocket,
  isStale: () => boolean,
  handlers: CalvornEventHandlers,
): void {
  for (const [event, handler] of Object.entries(handlers) as [
    keyof CalvornEventHandlers,
    (payload: unknown) => void,
  ][]) {
    socket.on(event, (payload: unknown) => {
      if (isStale()) return;
      handler(event === "ble_roster" ? payload : fieldsOf(payload));
    });
  }
}
