import type { LivePublisherHandle, LivePublisherInputs } from "../media";
import { pageEnvironment } from "./environment";
import { LivePublisher } from "./livePublisher";

/** The factory each robot session is handed: one publisher per session, on the page's engine. */
export function createLivePublisher(inputs: LivePublisherInputs): LivePublisherHandle {
  return new LivePublisher(inputs, pageEnvironment());
}
