// Limits on what the robot hub relays for the robot's media session and for
// observation: session descriptions, candidates, session ids, ICE server
// lists and the texts shown in the media status. Each is far above what a real
// peer sends and low enough that a hub sending megabytes in one of these
// fields never has them parsed by the engine, held in a buffer, or laid out in
// the status line while the lease renewals wait behind it.

import { cutList, cutText, reportOverLimit } from "../foundation/intakeLimits";

/**
 * Longest session description (an offer or an answer), in UTF-16 units. A
 * robot's answer for one H.264 video and one PCMA audio section with a data
 * channel is 2 to 5 KB; an engine's offer listing every codec it knows stays
 * under 20 KB. A longer text is no description a peer would send, and the
 * engine's description parser would take it on the page's thread.
 */
export const maxDescriptionLength = 65_536;

/**
 * Longest candidate line, in UTF-16 units: a relay candidate with an IPv6
 * address, its related address and every extension attribute is under 300
 * characters.
 */
export const maxCandidateLength = 1_024;

/**
 * Longest candidate of the observation relay, in UTF-16 units: the JSON form
 * wraps the line with its media id, line index and user name fragment, a few
 * dozen characters more. Checked before the text is parsed.
 */
export const maxCandidateJsonLength = 2_048;

/** Longest session id: the hub's ids are UUIDs of 36 characters. */
export const maxSessionIdLength = 128;

/** Most ICE servers taken from one session offer: a hub names one STUN and a few TURN servers. */
export const maxIceServers = 16;

/** Most addresses of one ICE server: a TURN server lists its UDP, TCP and TLS forms. */
export const maxIceServerUrls = 16;

/** Longest ICE server address, user name or credential (a time-limited TURN credential is under 100 characters). */
export const maxIceFieldLength = 1_024;

/**
 * Most profile entries read from the robot's capabilities: the protocol has
 * three profiles, a robot may list a few of its own that the page ignores.
 */
export const maxCapabilityProfiles = 32;

/**
 * Longest media text from the hub shown in the status line (an error's or a
 * volume answer's reason, a peer's failure state): as long as the link's own
 * hub texts, ample for any reason a robot gives.
 */
export const maxMediaTextLength = 160;

/** A session id within its limit; a longer one is reported once and refused. */
export function isSessionId(value: unknown): value is string {
  if (typeof value !== "string") return false;
  if (value.length <= maxSessionIdLength) return true;
  reportOverLimit("media session id", `${maxSessionIdLength} characters`);
  return false;
}

/**
 * A description or candidate text within `max`; a longer one is reported
 * once under `what` and refused.
 */
export function withinLength(text: string, max: number, what: string): boolean {
  if (text.length <= max) return true;
  reportOverLimit(what, `${max} characters`);
  return false;
}

/** A hub's media text as the status line shows it: cut to its limit; anything but text is empty. */
export function mediaText(value: unknown): string {
  return typeof value === "string" ? cutText(value, maxMediaTextLength, "robot media text") : "";
}

/** The first `maxIceServers` entries of a hub's ICE server list. */
export function boundedIceServers(list: readonly unknown[]): unknown[] {
  return cutList(list, maxIceServers, "ICE server list");
}

/** Whether every field of an ICE server is within its limits; a server past them is reported once. */
export function iceServerWithinLimits(
  urls: string | readonly string[],
  username: string | undefined,
  credential: string | undefined,
): boolean {
  const addresses = typeof urls === "string" ? [urls] : urls;
  const within =
    addresses.length <= maxIceServerUrls &&
    addresses.every((url) => url.length <= maxIceFieldLength) &&
    (username?.length ?? 0) <= maxIceFieldLength &&
    (credential?.length ?? 0) <= maxIceFieldLength;
  if (!within)
    reportOverLimit(
      "ICE server",
      `${maxIceServerUrls} addresses of ${maxIceFieldLength} characters`,
    );
  return within;
}
