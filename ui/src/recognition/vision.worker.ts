// The recognition worker: it starts OpenCV's WebAssembly runtime when it
// loads and hands every message of the page to the recognition host. This
// is the only module that imports the runtime.

import cvModule from "@techstark/opencv-js";
import { startOpenCv } from "./openCv";
import type { WorkerMessage } from "./types";
import { createRecognitionHost } from "./workerHost";

const scope = self as unknown as {
  postMessage(message: WorkerMessage): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
};

const host = createRecognitionHost({
  opencv: startOpenCv(cvModule),
  post: (message) => scope.postMessage(message),
});

scope.onmessage = (event) => host.receive(event.data);
