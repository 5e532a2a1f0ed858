export { liveRobot } from "./constants";
export { pageEnvironment } from "./environment";
export { LivePublisher, scaleDivisor, shownTrack } from "./livePublisher";
export { createLivePublisher } from "./createLivePublisher";
export { LiveTelemetryForwarder, readSample } from "./telemetryForwarder";
export type { LiveAnswer, LiveEnvironment, LiveTelemetrySample } from "./types";
