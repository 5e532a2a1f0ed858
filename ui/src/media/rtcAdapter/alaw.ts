// G.711 A-law, the robot's audio codec: 13-bit linear samples companded to
// one byte, with every even bit inverted on the wire (the 0x55 mask).

const SEGMENT_ENDS = [0x1f, 0x3f, 0x7f, 0xff, 0x1ff, 0x3ff, 0x7ff, 0xfff];

/** The 16-bit linear sample of one A-law byte. */
export function alawToLinear(code: number): number {
  const a = (code ^ 0x55) & 0xff;
  const segment = (a & 0x70) >> 4;
  let magnitude = (a & 0x0f) << 4;
  if (segment === 0) magnitude += 8;
  else magnitude = (magnitude + 0x108) << (segment - 1);
  return a & 0x80 ? magnitude : -magnitude;
}

/** The A-law byte of one 16-bit linear sample (clamped to that range). */
export function linearToAlaw(sample: number): number {
  let pcm = Math.max(-32768, Math.min(32767, Math.round(sample))) >> 3;
  let mask: number;
  if (pcm >= 0) {
    mask = 0xd5;
  } else {
    mask = 0x55;
    pcm = -pcm - 1;
  }
  const segment = SEGMENT_ENDS.findIndex((end) => pcm <= end);
  if (segment === -1) return 0x7f ^ mask;
  const shift = segment < 2 ? 1 : segment;
  return ((segment << 4) | ((pcm >> shift) & 0x0f)) ^ mask;
}

const DECODE_TABLE = Float32Array.from({ length: 256 }, (_, code) => alawToLinear(code) / 32768);

/** Decodes A-law bytes to samples in [-1, 1). */
export function decodeAlaw(bytes: Uint8Array): Float32Array<ArrayBuffer> {
  const out = new Float32Array(bytes.length);
  for (let i = 0; i < bytes.length; i += 1) out[i] = DECODE_TABLE[bytes[i] ?? 0xd5] ?? 0;
  return out;
}

/** Encodes samples in [-1, 1] to A-law bytes. */
export function encodeAlaw(samples: Float32Array): Uint8Array {
  const out = new Uint8Array(samples.length);
  for (let i = 0; i < samples.length; i += 1) out[i] = linearToAlaw((samples[i] ?? 0) * 32768);
  return out;
}

// A-law's code for a zero sample: what a packet of silence is made of.
const ALAW_SILENCE = 0xd5;
// The shortest packet the shell repeats: 10 ms at 8 kHz.
const MIN_REPEATED_BYTES = 80;

/**
 * Hands a run of silent packets to `send` once, to be repeated at their pace
 * by the shell until the next packet (`repeat`), and every other packet as
 * it comes: the robot hears the same as from fifty packets a second, for one
 * message. A repetition that fails is asked for again with the next silent
 * packet; `end` (the sound source has stopped) ends one that runs with a
 * last packet that is not repeated.
 */
export function sendingSilenceOnce(send: (alaw: Uint8Array, repeat: boolean) => Promise<unknown>): {
  packet: (alaw: Uint8Array) => void;
  end: () => void;
} {
  let repeating: Uint8Array | null = null;
  return {
    packet(alaw) {
      const silent =
        alaw.length >= MIN_REPEATED_BYTES && alaw.every((code) => code === ALAW_SILENCE);
      if (silent && repeating !== null) return;
      repeating = silent ? alaw : null;
      send(alaw, silent).catch(() => {
        if (repeating === alaw) repeating = null;
      });
    },
    end() {
      if (repeating === null) return;
      const last = repeating;
      repeating = null;
      send(last, false).catch(() => undefined);
    },
  };
}
