import { maxHubBinaryBytes, maxHubTextLength } from "./hubLimits";

/** A text frame carries the engine's one-character packet type before the message. */
export const maxHubFrameLength = maxHubTextLength + 1;

/** Characters of a long frame kept in its stand-in: the packet types and a binary event's header. */
const keptHead = 16;

let padding: string | null = null;

/**
 * The frame as the page's thread should receive it: a frame within the
 * limits as it is, a longer one as a stand-in just past the limit, which
 * the link's decoder drops as it drops any message that long. A text's
 * stand-in keeps the frame's head, so that the decoder can tell a binary
 * event's header and skip its attachments; the connection's packets stay in
 * step either way. Anything but a text or a buffer passes unchanged.
 */
export function hubFrameForPage(frame: unknown): unknown {
  if (typeof frame === "string") {
    if (frame.length <= maxHubFrameLength) return frame;
    padding ??= "x".repeat(maxHubFrameLength + 1 - keptHead);
    return frame.slice(0, keptHead) + padding;
  }
  if (frame instanceof ArrayBuffer && frame.byteLength > maxHubBinaryBytes) {
    return new ArrayBuffer(maxHubBinaryBytes + 1);
  }
  return frame;
}
