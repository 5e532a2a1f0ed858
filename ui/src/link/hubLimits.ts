// The size limits of what the robot hub sends, shared by the thread that
// reads the hub's connection and the decoder on the page's thread.

/**
 * Longest text message the page decodes from the hub, in UTF-16 units. The
 * largest messages a hub sends are a proximity menu or roster at their own
 * limits and a JPEG frame written as a list of byte values, all well under a
 * quarter of this; a message past it is dropped before `JSON.parse` sees it.
 * That stops the hub from blocking the page's thread for seconds (a 16 MiB
 * status took 4 to 6 s to parse and lay out, a 64 MiB one minutes and gigabytes)
 * and so from starving the lease renewals behind it.
 */
export const maxHubTextLength = 1_048_576;

/**
 * Largest binary attachment the page takes from the hub, in bytes: a JPEG
 * frame of the largest frame size (640 x 480) never exceeds the 921,600 bytes
 * of the uncompressed picture. A larger attachment drops the event it belongs to.
 */
export const maxHubBinaryBytes = 1_048_576;

/**
 * Largest answer of one long-polling request, in bytes. One answer carries
 * every packet the hub queued since the last poll: room for a message at the
 * text limit in any encoding (up to three bytes a unit) and several JPEG
 * frames in base64. A longer answer is not read on: it ends the transport,
 * which reconnects, rather than have the page's thread take it whole.
 */
export const maxHubPollBytes = 8 * 1_048_576;
