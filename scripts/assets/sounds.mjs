#!/usr/bin/env node
// Generates the page's interface sounds into ui/public/assets/sound/.
//
// Every cue is synthesised here sample by sample, so the sounds are ours and
// the same on every machine; the background loop is then encoded to MP3 with
// ffmpeg. Run it after changing a recipe and commit the outputs:
//
//   node scripts/assets/sounds.mjs
//
// The cues are short (tens of milliseconds) and mono at 22,050 Hz: they are
// UI blips, and a low rate keeps each file a few kilobytes.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const outDir = path.join(top, "ui", "public", "assets", "sound");

const CUE_RATE = 22050;
const MUSIC_RATE = 44100;
// The music loop lasts exactly this long; every oscillator below completes a
// whole number of cycles in it, so the last sample runs straight into the first.
const LOOP_SECONDS = 16;

// ---------------------------------------------------------------- building blocks

const TAU = Math.PI * 2;

/** A tone whose frequency glides from f0 to f1; phase is integrated so glides stay smooth. */
function tone({ seconds, f0, f1 = f0, wave = "sine", gain = 1, attack = 0.003, decay = 12 }) {
  const n = Math.round(seconds * CUE_RATE);
  const out = new Float64Array(n);
  let phase = 0;
  for (let i = 0; i < n; i++) {
    const t = i / CUE_RATE;
    const f = f0 + (f1 - f0) * (i / n);
    phase += (TAU * f) / CUE_RATE;
    let v;
    if (wave === "square") {
      // A softened square (the first three odd harmonics) sounds retro
      // without the harsh aliasing of a hard edge at this sample rate.
      v = Math.sin(phase) + Math.sin(3 * phase) / 3 + Math.sin(5 * phase) / 5;
      v *= 0.8;
    } else if (wave === "triangle") {
      v = (2 / Math.PI) * Math.asin(Math.sin(phase));
    } else {
      v = Math.sin(phase);
    }
    const rise = Math.min(1, t / attack);
    // Exponential decay, forced to reach zero at the end so no cue clicks off.
    const fall = Math.exp(-decay * t) * Math.min(1, (n - i) / (0.004 * CUE_RATE));
    out[i] = v * rise * fall * gain;
  }
  return out;
}

/** A short burst of filtered noise for the body of a click; seeded for reproducible files. */
function tick({ seconds, gain = 1, seed = 7 }) {
  const n = Math.round(seconds * CUE_RATE);
  const out = new Float64Array(n);
  let state = seed;
  let low = 0;
  for (let i = 0; i < n; i++) {
    state = (state * 1103515245 + 12345) % 2147483648;
    const white = state / 1073741824 - 1;
    low += 0.35 * (white - low);
    out[i] = (white - low) * Math.exp((-i / n) * 6) * gain;
  }
  return out;
}

/** Places parts at offsets (seconds) and sums them. */
function mix(length, ...parts) {
  const out = new Float64Array(Math.round(length * CUE_RATE));
  for (const [offset, part] of parts) {
    const start = Math.round(offset * CUE_RATE);
    for (let i = 0; i < part.length && start + i < out.length; i++) out[start + i] += part[i];
  }
  return out;
}

function normalise(samples, peak) {
  let max = 0;
  for (const v of samples) max = Math.max(max, Math.abs(v));
  const k = max > 0 ? peak / max : 0;
  return samples.map((v) => v * k);
}

function wav(samples, rate) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((v, i) => data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, v)) * 32767), i * 2));
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVE", 8);
  header.write("fmt ", 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// ---------------------------------------------------------------- the cues

// Peak levels are below full scale and differ by role: hover is the quietest
// because it fires constantly, the warning the loudest because it must be noticed.
const cues = {
  // A crisp, short confirmation: a falling chirp over a tick of noise.
  "click.wav": normalise(
    mix(0.06, [0, tone({ seconds: 0.05, f0: 2100, f1: 1200, decay: 60 })], [0, tick({ seconds: 0.012, gain: 0.5 })]),
    0.6,
  ),
  // A soft rising glint when the pointer enters a key.
  "hover.wav": normalise(tone({ seconds: 0.07, f0: 1500, f1: 2300, wave: "triangle", decay: 45 }), 0.32),
  // The same glint falling when it leaves; also the warning cue, so it has a second, lower step.
  "unhover.wav": normalise(
    mix(
      0.14,
      [0, tone({ seconds: 0.06, f0: 1300, f1: 900, wave: "triangle", decay: 40 })],
      [0.05, tone({ seconds: 0.09, f0: 700, f1: 520, wave: "triangle", decay: 30 })],
    ),
    0.5,
  ),
  // Terminal cues: a small 8-bit family for the proximity terminal.
  "wap1.wav": normalise(tone({ seconds: 0.035, f0: 880, wave: "square", decay: 50 }), 0.4),
  "wap1.1.wav": normalise(tone({ seconds: 0.035, f0: 988, wave: "square", decay: 50 }), 0.4),
  "wap1.3.wav": normalise(tone({ seconds: 0.035, f0: 1175, wave: "square", decay: 50 }), 0.4),
  "wap2.wav": normalise(
    mix(
      0.11,
      [0, tone({ seconds: 0.045, f0: 660, wave: "square", decay: 30 })],
      [0.05, tone({ seconds: 0.06, f0: 990, wave: "square", decay: 30 })],
    ),
    0.45,
  ),
  "wap2.2.wav": normalise(
    mix(
      0.11,
      [0, tone({ seconds: 0.045, f0: 784, wave: "square", decay: 30 })],
      [0.05, tone({ seconds: 0.06, f0: 1175, wave: "square", decay: 30 })],
    ),
    0.45,
  ),
  "wap3.wav": normalise(
    mix(
      0.16,
      [0, tone({ seconds: 0.04, f0: 660, wave: "square", decay: 40 })],
      [0.05, tone({ seconds: 0.04, f0: 880, wave: "square", decay: 40 })],
      [0.1, tone({ seconds: 0.06, f0: 1320, wave: "square", decay: 35 })],
    ),
    0.45,
  ),
  "wap4.wav": normalise(
    mix(
      0.11,
      [0, tone({ seconds: 0.045, f0: 990, wave: "square", decay: 30 })],
      [0.05, tone({ seconds: 0.06, f0: 660, wave: "square", decay: 30 })],
    ),
    0.45,
  ),
  "wap5.wav": normalise(
    mix(
      0.07,
      [0, tone({ seconds: 0.025, f0: 1400, wave: "square", decay: 80 })],
      [0.035, tone({ seconds: 0.03, f0: 1050, wave: "square", decay: 80 })],
    ),
    0.4,
  ),
  // A low double buzz for a refused key.
  "wap7.wav": normalise(
    mix(
      0.2,
      [0, tone({ seconds: 0.08, f0: 196, wave: "square", decay: 8 })],
      [0.1, tone({ seconds: 0.09, f0: 185, wave: "square", decay: 8 })],
    ),
    0.55,
  ),
};

// ---------------------------------------------------------------- the music loop

/**
 * A quiet ambient pad in A minor with a soft bell every four seconds. Each
 * frequency is a multiple of 1/LOOP_SECONDS Hz and each swell completes whole
 * cycles, so the loop has no seam; the last bell has died away well before the end.
 */
function musicLoop() {
  const n = LOOP_SECONDS * MUSIC_RATE;
  const out = new Float64Array(n);
  const step = 1 / LOOP_SECONDS;
  const snap = (f) => Math.round(f / step) * step;
  const voices = [
    { f: snap(110), gain: 0.32, swell: 1 },
    { f: snap(164.81), gain: 0.2, swell: 2 },
    { f: snap(220), gain: 0.18, swell: 3 },
    { f: snap(261.63), gain: 0.12, swell: 1 },
    { f: snap(329.63), gain: 0.1, swell: 2 },
    { f: snap(493.88), gain: 0.05, swell: 4 },
  ];
  for (let i = 0; i < n; i++) {
    const t = i / MUSIC_RATE;
    let v = 0;
    for (const voice of voices) {
      const swell = 0.65 + 0.35 * Math.sin((TAU * voice.swell * t) / LOOP_SECONDS);
      v += voice.gain * swell * Math.sin(TAU * voice.f * t);
    }
    out[i] = v;
  }
  const bells = [659.25, 587.33, 523.25, 493.88];
  bells.forEach((f, k) => {
    const start = k * 4 * MUSIC_RATE;
    const length = 3.6 * MUSIC_RATE;
    for (let i = 0; i < length; i++) {
      const t = i / MUSIC_RATE;
      const env = Math.min(1, t / 0.01) * Math.exp(-1.6 * t) * Math.min(1, (length - i) / (0.2 * MUSIC_RATE));
      out[start + i] += 0.16 * env * (Math.sin(TAU * f * t) + 0.3 * Math.sin(TAU * 2 * f * t));
    }
  });
  return normalise(out, 0.5);
}

/** Decodes an MP3 to 16-bit mono samples with ffmpeg. */
function decode(file) {
  const raw = execFileSync("ffmpeg", ["-v", "error", "-i", file, "-f", "s16le", "-ac", "1", "-"], {
    maxBuffer: 64 * 1024 * 1024,
  });
  const samples = new Int16Array(raw.buffer, raw.byteOffset, raw.length / 2);
  return Array.from(samples, (v) => v / 32768);
}

// The seam check: the jump from the last decoded sample to the first must be
// no larger than the steps inside the loop, and the decoded length must match
// the loop (the encoder's padding is trimmed by the gapless header).
function checkLoop(file) {
  const s = decode(file);
  let largest = 0;
  for (let i = 1; i < s.length; i++) largest = Math.max(largest, Math.abs(s[i] - s[i - 1]));
  const seam = Math.abs(s[0] - s[s.length - 1]);
  const expected = LOOP_SECONDS * MUSIC_RATE;
  if (Math.abs(s.length - expected) > 1152) {
    throw new Error(`${file}: decodes to ${s.length} samples, expected about ${expected}`);
  }
  if (seam > largest) throw new Error(`${file}: loop seam ${seam} exceeds the largest step ${largest}`);
}

// ---------------------------------------------------------------- output

mkdirSync(outDir, { recursive: true });
for (const [name, samples] of Object.entries(cues)) {
  writeFileSync(path.join(outDir, name), wav(samples, CUE_RATE));
}

const scratch = mkdtempSync(path.join(os.tmpdir(), "quorvane-sound-"));
try {
  const source = path.join(scratch, "phone.wav");
  writeFileSync(source, wav(musicLoop(), MUSIC_RATE));
  const target = path.join(outDir, "phone.mp3");
  // Mono at 64 kbit/s is plenty for a soft pad. -bitexact and no metadata
  // keep the file identical between runs; the LAME header that ffmpeg writes
  // carries the encoder delay and padding so players can loop without a gap.
  // No ID3 tag either, not even the empty one ffmpeg writes by default: with
  // a tag the desktop window's media player puts an ID3 demuxer in the
  // music's pipeline, and tearing that down on a page reload can deadlock the
  // page's main thread.
  execFileSync("ffmpeg", [
    "-v", "error", "-y", "-i", source,
    "-codec:a", "libmp3lame", "-b:a", "64k", "-ac", "1",
    "-map_metadata", "-1", "-id3v2_version", "0", "-write_id3v1", "0",
    "-fflags", "+bitexact", "-flags:a", "+bitexact",
    target,
  ]);
  if (readFileSync(target).subarray(0, 3).toString("latin1") === "ID3") {
    throw new Error(`${target}: starts with an ID3 tag`);
  }
  checkLoop(target);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}

for (const name of [...Object.keys(cues), "phone.mp3"]) {
  const size = readFileSync(path.join(outDir, name)).length;
  console.log(`${name.padEnd(12)} ${String(size).padStart(7)} bytes`);
}
