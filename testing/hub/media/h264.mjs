// For the media tests: turns received H.264 RTP payloads back into pictures.
// The payloads are reassembled into NAL units (single units, STAP-A
// aggregates and FU-A fragments, the packetisation of mode 1) and decoded by
// ffmpeg into grey pictures whose stamp (stamp.mjs) the tests read.

import { spawn } from "node:child_process";

const NAL_STAP_A = 24;
const NAL_FU_A = 28;
export const NAL_IDR = 5;
export const NAL_SPS = 7;

/** The NAL units carried by RTP `payloads` in order; a broken fragment run is dropped. */
export function nalUnits(payloads) {
  const units = [];
  let fragment = null;
  for (const payload of payloads) {
    const type = payload[0] & 0x1f;
    if (type === NAL_STAP_A) {
      for (let at = 1; at + 2 <= payload.length;) {
        const size = payload.readUInt16BE(at);
        units.push(payload.subarray(at + 2, at + 2 + size));
        at += 2 + size;
      }
    } else if (type === NAL_FU_A) {
      const start = (payload[1] & 0x80) !== 0;
      const end = (payload[1] & 0x40) !== 0;
      if (start) fragment = [Buffer.from([(payload[0] & 0xe0) | (payload[1] & 0x1f)])];
      if (fragment) fragment.push(payload.subarray(2));
      if (end && fragment) {
        units.push(Buffer.concat(fragment));
        fragment = null;
      }
    } else {
      units.push(payload);
    }
  }
  return units;
}

/** `profile_idc` and the constraint flags of a sequence parameter set unit. */
export function spsProfile(unit) {
  return { profileIdc: unit[1], constraints: unit[2] };
}

/**
 * Decodes `units` (starting at a key frame) with ffmpeg into grey pictures
 * of `width` x `height`; resolves to one buffer per decoded picture.
 */
export async function decodeGrey(units, { width, height }) {
  const startCode = Buffer.from([0, 0, 0, 1]);
  const stream = Buffer.concat(units.flatMap((unit) => [startCode, unit]));
  const child = spawn(
    "ffmpeg",
    ["-hide_banner", "-nostdin", "-loglevel", "error", "-f", "h264", "-i", "pipe:0"].concat([
      "-f",
      "rawvideo",
      "-pix_fmt",
      "gray",
      "pipe:1",
    ]),
    { stdio: ["pipe", "pipe", "pipe"] },
  );
  const chunks = [];
  let errors = "";
  child.stdout.on("data", (chunk) => chunks.push(chunk));
  child.stderr.on("data", (chunk) => (errors += chunk));
  child.stdin.end(stream);
  const code = await new Promise((resolve) => child.once("exit", resolve));
  if (code !== 0) throw new Error(`ffmpeg could not decode the stream: ${errors}`);
  const all = Buffer.concat(chunks);
  const size = width * height;
  const pictures = [];
  for (let at = 0; at + size <= all.length; at += size) pictures.push(all.subarray(at, at + size));
  return pictures;
}
