// The robot hub's WebSocket, owned by a worker so that the page's thread
// never holds a message before its size is known. The engine builds a
// received message as a whole on the thread that owns the socket: on the
// page's thread a 64 MiB message alone blocked it for a second, long enough
// for lease renewals to queue behind it. Here a message within the limits is
// handed to the page as it came; a longer one is replaced by a stand-in just
// past the limit, which the page's decoder drops as it drops any message that
// long, so that the connection's packets stay in step.

import { hubFrameForPage } from "./hubFrames";
import type { HubSocketCommand, HubSocketEvent } from "./hubSocketProtocol";

/** The worker's own scope; the page's types describe a window instead. */
const scope = self as unknown as {
  postMessage(message: HubSocketEvent, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<HubSocketCommand>) => void) | null;
};

let socket: WebSocket | null = null;

function post(event: HubSocketEvent, transfer: Transferable[] = []): void {
  scope.postMessage(event, transfer);
}

/** Wall-clock milliseconds on the same scale as the page's `performance.timeOrigin`. */
const receivedAt = (): number => performance.timeOrigin + performance.now();

function deliver(frame: unknown): void {
  const at = receivedAt();
  const data = hubFrameForPage(frame);
  if (typeof data === "string") post({ kind: "message", data, at });
  else if (data instanceof ArrayBuffer) post({ kind: "message", data, at }, [data]);
}

scope.onmessage = (event) => {
  const command = event.data;
  switch (command.kind) {
    case "open": {
      const opened = new WebSocket(command.url);
      opened.binaryType = "arraybuffer";
      opened.onopen = () => post({ kind: "open" });
      opened.onerror = () => post({ kind: "error" });
      opened.onclose = (closed) =>
        post({
          kind: "close",
          code: closed.code,
          reason: closed.reason,
          wasClean: closed.wasClean,
        });
      opened.onmessage = (message: MessageEvent) => deliver(message.data);
      socket = opened;
      break;
    }
    case "send":
      socket?.send(command.data as string | ArrayBuffer);
      break;
    case "close":
      socket?.close();
      break;
    case "read":
      // Messages to the page keep their order, so this answer reaches the
      // page only after every message passed on before it.
      post({ kind: "read", id: command.id });
      break;
  }
};
