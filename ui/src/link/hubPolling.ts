import { Fetch } from "socket.io-client";
import { readBoundedText } from "../foundation/boundedBody";
import { maxHubPollBytes } from "./hubLimits";

/** What the engine's fetch transport keeps to itself: the request of one poll or write. */
interface FetchRequests {
  _fetch(data?: string): Promise<Response>;
}

/**
 * The hub connection's long-polling fallback, reading each poll's answer
 * with a cap. The engine's own polling transports take an answer as one
 * text, however long, on the page's thread; here the body is read chunk by
 * chunk and a poll that passes `maxHubPollBytes` ends the transport with an
 * error, as a dropped connection does, after one console report. The
 * connection then reconnects as it would after any transport error.
 */
export class BoundedPolling extends Fetch {
  override doPoll(): void {
    (this as unknown as FetchRequests)
      ._fetch()
      .then(async (response) => {
        if (!response.ok) {
          this.onError("fetch read error", response.status, response);
          return;
        }
        const text = await readBoundedText(
          response,
          maxHubPollBytes,
          "robot hub long-polling answer",
        );
        this.onData(text);
      })
      .catch((error: unknown) => {
        this.onError("fetch read error", error);
      });
  }
}
