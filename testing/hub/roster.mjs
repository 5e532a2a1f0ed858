// The robots that the stand-in hub knows. The ids, names and presence match
// the demo roster of the core stand-in (testing/core/roster.mjs) and the demo
// fleet of the test drive, so that a robot opened from the page's list in
// `make run` finds its hub side here. PELKOR carries the P4 media board
// (WebRTC video and audio); VARN the older S3 board (JPEG frames).

/**
 * Robots by id: `name`, `status` (the text of `tessirod_status`; only
 * "online" counts as online) and `boardPreset` (sent with the profiles).
 */
export const demoRobots = Object.freeze([
  { id: "TSD-9651", name: "PELKOR", status: "online", boardPreset: "tessirod_v05_p4" },
  { id: "TSD-1851", name: "GRESHAWK", status: "offline", boardPreset: "tessirod_s3" },
  { id: "TSD-1847", name: "VARN", status: "online", boardPreset: "tessirod_s3" },
  { id: "TSD-2210", name: "OSRIC", status: "offline", boardPreset: "tessirod_s3" },
]);
