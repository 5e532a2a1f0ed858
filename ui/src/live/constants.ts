/** The only robot whose video goes to the live programme. */
export const liveRobot = "TSD-9651";

/** The publisher's step. */
export const tickMs = 500;
/** Wait after a stop before the next attempt, so a failing server is not hammered. */
export const retryMs = 3_000;
/** Longest wait for ICE gathering; loopback and host candidates come at once. */
export const iceTimeoutMs = 8_000;

/** The sent picture fits within this size and is never scaled up. */
export const maxWidth = 960;
export const maxHeight = 544;
export const maxBitrate = 1_200_000;
export const maxFramerate = 25;

/** Telemetry goes out at most this often. */
export const telemetryEveryMs = 1_000;
/** A sample older than this is never sent. */
export const telemetryMaxAgeMs = 2_500;
