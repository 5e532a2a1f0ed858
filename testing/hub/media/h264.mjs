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
 * The picture size a sequence parameter set unit declares (after cropping),
 * or null when the unit cannot be read. Scaling matrices are skipped over.
 */
export function spsSize(unit) {
  // The unit's bytes without emulation prevention (00 00 03 -> 00 00).
  const bytes = [];
  for (let i = 1; i < unit.length; i++) {
    if (i >= 3 && unit[i] === 3 && unit[i - 1] === 0 && unit[i - 2] === 0) continue;
    bytes.push(unit[i]);
  }
  let bit = 24; // after profile_idc, the constraint flags and level_idc
  const u = (n) => {
    let v = 0;
    for (let i = 0; i < n; i++, bit++) {
      if (bit >> 3 >= bytes.length) throw new RangeError("short SPS");
      v = v * 2 + ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1);
    }
    return v;
  };
  const ue = () => {
    let zeros = 0;
    while (u(1) === 0) if (++zeros > 31) throw new RangeError("bad SPS");
    return 2 ** zeros - 1 + u(zeros);
  };
  const se = () => {
    const k = ue();
    return k % 2 ? (k + 1) / 2 : -k / 2;
  };
  try {
    const profile = bytes[0];
    ue(); // seq_parameter_set_id
    let chroma = 1;
    if ([100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135].includes(profile)) {
      chroma = ue();
      if (chroma === 3) u(1);
      ue();
      ue();
      u(1);
      if (u(1)) {
        for (let i = 0; i < (chroma === 3 ? 12 : 8); i++) {
          if (!u(1)) continue;
          let last = 8;
          let next = 8;
          for (let j = 0; j < (i < 6 ? 16 : 64) && next !== 0; j++) {
            next = (last + se() + 256) % 256;
            if (next !== 0) last = next;
          }
        }
      }
    }
    ue(); // log2_max_frame_num_minus4
    const pocType = ue();
    if (pocType === 0) ue();
    else if (pocType === 1) {
      u(1);
      se();
      se();
      for (let n = ue(); n > 0; n--) se();
    }
    ue(); // max_num_ref_frames
    u(1);
    const widthMbs = ue() + 1;
    const heightUnits = ue() + 1;
    const frameMbsOnly = u(1);
    if (!frameMbsOnly) u(1);
    u(1);
    let crop = [0, 0, 0, 0];
    if (u(1)) crop = [ue(), ue(), ue(), ue()];
    const cropX = chroma === 0 || chroma === 3 ? 1 : 2;
    const cropY = (chroma === 1 ? 2 : 1) * (2 - frameMbsOnly);
    return {
      width: widthMbs * 16 - cropX * (crop[0] + crop[1]),
      height: (2 - frameMbsOnly) * heightUnits * 16 - cropY * (crop[2] + crop[3]),
    };
  } catch {
    return null;
  }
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
