// The recognition worker: it starts OpenCV's WebAssembly runtime on the
// module the page hands over in its first message and hands every further
// message of the page to the recognition host. This is the only module
// that imports the runtime.

import openCvFactory from "@techstark/opencv-js";
import { startOpenCv } from "./openCv";
import {
  isOpenCvHandOver,
  openCvFromHandOver,
  type OpenCvFactory,
  type OpenCvHandOverMessage,
} from "./openCvHandOver";
import type { WorkerMessage } from "./types";
import { createRecognitionHost } from "./workerHost";

const scope = self as unknown as {
  postMessage(message: WorkerMessage): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
};

let handOver: ((message: OpenCvHandOverMessage | null) => void) | null = null;
const handedOver = new Promise<OpenCvHandOverMessage | null>((resolve) => {
  handOver = resolve;
});

const host = createRecognitionHost({
  // The build exports the package's factory instead of a started runtime.
  opencv: startOpenCv(openCvFromHandOver(openCvFactory as unknown as OpenCvFactory, handedOver)),
  post: (message) => scope.postMessage(message),
});

scope.onmessage = (event) => {
  const first = handOver;
  if (first !== null) {
    // Only the first message may hand the runtime over; without it the start fails.
    handOver = null;
    if (isOpenCvHandOver(event.data)) {
      first(event.data);
      return;
    }
    first(null);
  }
  host.receive(event.data);
};
