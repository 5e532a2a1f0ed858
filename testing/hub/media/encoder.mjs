// The simulated robot's encoders: Debian's ffmpeg turns raw pictures and
// sound that this process paces in real time into H.264 and PCMA RTP packets
// on a loopback UDP port, where the robot's peer connection picks them up.
//
// The raw media goes to ffmpeg through its standard input, so an encoder
// ends by itself when this process dies, and `stop` ends it by its pid.

import { spawn } from "node:child_process";
import dgram from "node:dgram";
import os from "node:os";

import { createPicture } from "./picture.mjs";

/**
 * The raw input is fully described on the command line. Without these
 * options ffmpeg reads seconds of it to analyse the stream before it encodes
 * anything, and every packet after that runs those seconds late.
 */
export const NO_PROBING = [
  "-probesize",
  "32",
  "-analyzeduration",
  "0",
  "-fflags",
  "nobuffer",
];

/** How long an encoder may take to exit on SIGTERM before it is killed. */
const EXIT_GRACE_MS = 2000;

/**
 * Binds a UDP socket on 127.0.0.1 (port chosen by the system) that hands
 * every RTP packet to `onRtp`. ffmpeg is told to send its RTCP sender
 * reports to the same port, so nothing ever goes to a port nobody holds;
 * they are told apart by their packet type (200 to 204, which no RTP
 * payload type of ours can produce in that byte).
 */
async function openInlet(onRtp) {
  const socket = dgram.createSocket("udp4");
  socket.on("message", (packet) => {
    if (packet.length < 12 || (packet[1] >= 200 && packet[1] <= 204)) return;
    onRtp(packet);
  });
  await new Promise((resolve, reject) => {
    socket.once("error", reject);
    socket.bind(0, "127.0.0.1", () => {
      socket.off("error", reject);
      resolve();
    });
  });
  return {
    url: `rtp://127.0.0.1:${socket.address().port}?rtcpport=${socket.address().port}`,
    close: () => socket.close(),
  };
}

/** The scheduling priority (nice value) the encoders run at. */
const LOWEST_PRIORITY = 19;

/**
 * Starts ffmpeg with `args` reading raw media from its standard input.
 * Resolves once the process runs; `exited` resolves with its exit when it
 * ends; `stop` ends it by its pid (SIGTERM, then SIGKILL after a grace).
 */
async function spawnFfmpeg(args, { onExit, stdout = "ignore" }) {
  const child = spawn(
    "ffmpeg",
    ["-hide_banner", "-nostdin", "-loglevel", "error", ...NO_PROBING, ...args],
    {
      stdio: ["pipe", stdout, "pipe"],
    },
  );
  let errors = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (text) => {
    // Only the tail matters for a report; a chatty encoder must not grow it.
    errors = (errors + text).slice(-2000);
  });
  // A write after the encoder died fails with EPIPE; the exit is what counts.
  child.stdin.on("error", () => {});
  const exited = new Promise((resolve) => {
    child.once("exit", (code, signal) => resolve({ code, signal, errors }));
  });
  await new Promise((resolve, reject) => {
    child.once("spawn", resolve);
    child.once("error", reject);
  });
  // A real robot encodes on the robot; here the encoder shares the machine
  // with the program under test, and must not take the program's time.
  try {
    os.setPriority(child.pid, LOWEST_PRIORITY);
  } catch {
    // Gone already: its exit reports that.
  }
  let stopping = false;
  exited.then((exit) => onExit(exit, stopping));
  const pid = child.pid;
  return {
    pid,
    stdin: child.stdin,
    stdout: child.stdout,
    exited,
    stop: async () => {
      stopping = true;
      child.stdin.destroy();
      if (child.exitCode === null && child.signalCode === null) {
        try {
          process.kill(pid, "SIGTERM");
        } catch {
          // Already gone.
        }
        const timer = setTimeout(() => {
          try {
            process.kill(pid, "SIGKILL");
          } catch {
            // Gone in the meantime.
          }
        }, EXIT_GRACE_MS);
        await exited;
        clearTimeout(timer);
      }
    },
  };
}

/**
 * Calls `tick(slot)` at `start + slot * periodMs` for slot = 1, 2, ... until
 * stopped, without drift; slots that passed while the process was busy are
 * skipped rather than made up in a burst, so `slot` counts the periods since
 * the start whether or not each had its tick. `timing`, when given, hears how
 * late each tick ran (`late(ms)`) and how many slots were skipped
 * (`skipped(n)`): the send jitter that a receiver sees on top of its own.
 */
function pace(periodMs, tick, timing = null) {
  const start = performance.now();
  let slot = 0;
  let timer = null;
  let stopped = false;
  const schedule = () => {
    slot += 1;
    const now = performance.now();
    const behind = Math.floor((now - start) / periodMs);
    if (behind > slot) {
      timing?.skipped(behind - slot);
      slot = behind;
    }
    timer = setTimeout(run, Math.max(0, start + slot * periodMs - now));
  };
  const run = () => {
    if (stopped) return;
    timing?.late(performance.now() - (start + slot * periodMs));
    tick(slot);
    schedule();
  };
  schedule();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

/** How many ticks' lateness a camera keeps: five minutes at 30 fps. */
const TIMING_KEPT = 9000;

/**
 * The camera's send timing: how late each frame was handed to the encoder
 * after its slot (ms), and how many slots had no frame (the process was
 * busy, or the encoder behind). `take()` gives both and starts afresh.
 */
function sendTiming() {
  let late = [];
  let skipped = 0;
  return {
    late(ms) {
      if (late.length >= TIMING_KEPT) late.shift();
      late.push(ms);
    },
    skipped(n) {
      skipped += n;
    },
    take() {
      const taken = { late, skipped };
      late = [];
      skipped = 0;
      return taken;
    },
  };
}

/**
 * The camera's frame trace: for each frame handed to the encoder, its number
 * and stamped time (`stampMs`), and when the encoder's last packet of it
 * came out (`encodedAt`, ms since the epoch). ffmpeg drops the first frame
 * (it reads it to analyse the input and, told not to buffer, discards it)
 * and after that keeps the order of its input (no reordering, no frames
 * dropped), so the n-th access unit out is the (n+1)-th frame in. `take()`
 * gives the frames encoded since the last call.
 */
function frameTrace() {
  const pending = [];
  let encoded = [];
  let first = true;
  return {
    fed(frame, stampMs) {
      if (first) {
        first = false;
        return;
      }
      if (pending.length >= TIMING_KEPT) pending.shift();
      pending.push({ frame, stampMs });
    },
    /** The last packet of an access unit left the encoder. */
    unitOut() {
      const frame = pending.shift();
      if (frame === undefined) return;
      if (encoded.length >= TIMING_KEPT) encoded.shift();
      encoded.push({ ...frame, encodedAt: Date.now() });
    },
    take() {
      const taken = encoded;
      encoded = [];
      return taken;
    },
  };
}

/**
 * Paints `picture` at `fps` and writes each frame to an encoder's `stdin`.
 * A few frames may be on their way to ffmpeg at once; when all of them
 * still are, the encoder is behind and the next frame is skipped instead of
 * queued, so that latency never builds up in the pipe.
 *
 * The frame number is the camera's: it counts the frame periods since the
 * session began, so a frame that was skipped (the encoder behind, or this
 * process too busy to draw it in its period) leaves a gap in the numbers
 * rather than slowing their count. Numbers against stamped times then show
 * the camera's rate on a loaded machine too, and gaps show the drops.
 */
function feedPictures({
  picture,
  fps,
  stdin,
  caption: { robotNow, robotId, profileId },
  trace = null,
}) {
  const pool = Array.from({ length: 3 }, () => Buffer.alloc(picture.bytes));
  let frames = 0;
  const timing = sendTiming();
  const stop = pace(1000 / fps, (slot) => {
    const frame = pool.pop();
    if (!frame) {
      timing.skipped(1);
      return;
    }
    const frameNumber = (slot - 1) % 2 ** 24;
    const timeMs = Date.now();
    picture.draw(frame, { robot: robotNow(), robotId, profileId, frameNumber, timeMs });
    trace?.fed(frameNumber, timeMs);
    frames += 1;
    stdin.write(frame, () => pool.push(frame));
  }, timing);
  return {
    stop,
    timing,
    /** Frames drawn and handed to the encoder so far. */
    get frames() {
      return frames;
    },
  };
}

/**
 * The video encoder of one session: `profile` (`width`, `height`, `fps`,
 * `bitrate`) pictures of `robotNow()` as H.264 constrained baseline with
 * x264's zero-latency tuning, one key frame a second (with its parameter
 * sets) so that a receiver that lost a packet recovers quickly. `onRtp`
 * gets every RTP packet; `onExit(exit, stopping)` hears when ffmpeg ends.
 */
export async function startVideoEncoder({
  profile,
  robotId,
  robotNow,
  onRtp,
  onExit = () => {},
}) {
  const picture = createPicture({
    width: profile.width,
    height: profile.height,
  });
  const trace = frameTrace();
  // The marker bit ends an access unit.
  const inlet = await openInlet((packet) => {
    if ((packet[1] & 0x80) !== 0) trace.unitOut();
    onRtp(packet);
  });
  const kbps = Math.round(profile.bitrate / 1000);
  let ffmpeg;
  try {
    ffmpeg = await spawnFfmpeg(
      [
        ...["-f", "rawvideo", "-pix_fmt", "yuv420p"],
        ...["-video_size", `${profile.width}x${profile.height}`],
        ...["-framerate", String(profile.fps)],
        // Frames carry the time they were handed over, so the RTP clock
        // follows the wall clock even when a frame was skipped.
        ...["-use_wallclock_as_timestamps", "1", "-i", "pipe:0"],
        ...["-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency"],
        ...["-profile:v", "baseline", "-pix_fmt", "yuv420p"],
        ...[
          "-g",
          String(profile.fps),
          "-bf",
          "0",
          "-x264-params",
          "repeat-headers=1",
        ],
        ...[
          "-b:v",
          `${kbps}k`,
          "-maxrate",
          `${kbps}k`,
          "-bufsize",
          `${Math.round(kbps / 2)}k`,
        ],
        ...["-fps_mode", "passthrough", "-flush_packets", "1"],
        // 1,200 bytes leave room for SRTP and the tunnel headers of any path.
        ...[
          "-f",
          "rtp",
          "-payload_type",
          "102",
          "-pkt_size",
          "1200",
          inlet.url,
        ],
      ],
      { onExit },
    );
  } catch (error) {
    inlet.close();
    throw error;
  }

  const feed = feedPictures({
    picture,
    fps: profile.fps,
    stdin: ffmpeg.stdin,
    caption: { robotNow, robotId, profileId: profile.id },
    trace,
  });
  const stopPacing = feed.stop;

  return {
    pid: ffmpeg.pid,
    /** Frames drawn and handed to the encoder so far. */
    get frames() {
      return feed.frames;
    },
    /** The camera's send timing since the last call: `{ late, skipped }`. */
    takeTiming: () => feed.timing.take(),
    /** The frames encoded since the last call: `{ frame, stampMs, encodedAt }`. */
    takeFrames: () => trace.take(),
    stop: async () => {
      stopPacing();
      await ffmpeg.stop();
      inlet.close();
    },
  };
}

/** The robot microphone's sample rate: PCMA's 8 kHz. */
const SAMPLE_RATE = 8000;
/** Sound is handed over in 20 ms pieces, the usual PCMA packet length. */
const PIECE_MS = 20;

/**
 * The robot microphone of one session: what it hears of its own motors (a
 * hum whose pitch and loudness follow the robot's speed) as PCMA at 8 kHz,
 * mono, in 20 ms RTP packets. `onRtp` gets every RTP packet; `onDropped`
 * gets how many ms of sound a stall of this process dropped.
 */
export async function startAudioEncoder({
  robotNow,
  onRtp,
  onDropped = () => {},
  onExit = () => {},
}) {
  const inlet = await openInlet(onRtp);
  let ffmpeg;
  try {
    ffmpeg = await spawnFfmpeg(
      [
        ...[
          "-f",
          "s16le",
          "-ar",
          String(SAMPLE_RATE),
          "-ac",
          "1",
          "-i",
          "pipe:0",
        ],
        ...[
          "-c:a",
          "pcm_alaw",
          "-ar",
          String(SAMPLE_RATE),
          "-ac",
          "1",
          "-flush_packets",
          "1",
        ],
        // 12 header bytes and 160 samples: one packet per 20 ms.
        ...["-f", "rtp", "-payload_type", "8", "-pkt_size", "172", inlet.url],
      ],
      { onExit },
    );
  } catch (error) {
    inlet.close();
    throw error;
  }

  const start = performance.now();
  let produced = 0;
  let phase = 0;
  const stopPacing = pace(PIECE_MS, () => {
    const due =
      Math.floor(((performance.now() - start) * SAMPLE_RATE) / 1000) - produced;
    // After a stall the missing sound is dropped, not sent in one burst.
    const count = Math.min(due, (SAMPLE_RATE * PIECE_MS * 2) / 1000);
    produced += due;
    if (due > count) onDropped(((due - count) * 1000) / SAMPLE_RATE);
    if (count <= 0) return;
    const share = Math.min(1, Math.abs(robotNow().speedMps) / 0.8);
    const frequency = 90 + 160 * share;
    const amplitude = 0.06 + 0.2 * share;
    const samples = Buffer.alloc(count * 2);
    for (let i = 0; i < count; i += 1) {
      phase = (phase + (2 * Math.PI * frequency) / SAMPLE_RATE) % (2 * Math.PI);
      const value = amplitude * (Math.sin(phase) + 0.3 * Math.sin(3 * phase));
      samples.writeInt16LE(Math.round(value * 32767), i * 2);
    }
    ffmpeg.stdin.write(samples);
  });

  return {
    pid: ffmpeg.pid,
    stop: async () => {
      stopPacing();
      await ffmpeg.stop();
      inlet.close();
    },
  };
}

/**
 * Splits a stream of concatenated JPEG pictures into whole pictures: each
 * runs from its start-of-image marker to its end-of-image marker (entropy-
 * coded data never holds an unstuffed 0xFF 0xD9). Calls `onPicture` with
 * each one.
 */
export function jpegSplitter(onPicture) {
  let pending = Buffer.alloc(0);
  return (chunk) => {
    pending = pending.length === 0 ? chunk : Buffer.concat([pending, chunk]);
    for (;;) {
      const start = pending.indexOf(JPEG_START);
      if (start < 0) {
        pending = Buffer.alloc(0);
        return;
      }
      const end = pending.indexOf(JPEG_END, start + 2);
      if (end < 0) {
        pending = pending.subarray(start);
        return;
      }
      onPicture(Buffer.from(pending.subarray(start, end + 2)));
      pending = pending.subarray(end + 2);
    }
  };
}

const JPEG_START = Buffer.from([0xff, 0xd8]);
const JPEG_END = Buffer.from([0xff, 0xd9]);

/**
 * The camera of the older S3 board: `width` x `height` pictures of
 * `robotNow()` at `fps`, each encoded as one JPEG of ffmpeg quantiser
 * `qscale` (2 best to 31 worst). `onFrame` gets each picture's bytes.
 */
export async function startJpegEncoder({
  width,
  height,
  fps,
  qscale,
  robotId,
  robotNow,
  onFrame,
  onExit = () => {},
}) {
  const picture = createPicture({ width, height });
  const ffmpeg = await spawnFfmpeg(
    [
      ...["-f", "rawvideo", "-pix_fmt", "yuv420p"],
      ...[
        "-video_size",
        `${width}x${height}`,
        "-framerate",
        String(fps),
        "-i",
        "pipe:0",
      ],
      ...["-c:v", "mjpeg", "-q:v", String(qscale), "-pix_fmt", "yuvj420p"],
      ...[
        "-fps_mode",
        "passthrough",
        "-flush_packets",
        "1",
        "-f",
        "image2pipe",
        "pipe:1",
      ],
    ],
    { onExit, stdout: "pipe" },
  );
  ffmpeg.stdout.on("data", jpegSplitter(onFrame));

  const { stop: stopPacing } = feedPictures({
    picture,
    fps,
    stdin: ffmpeg.stdin,
    caption: { robotNow, robotId, profileId: `${width}x${height} JPEG` },
  });

  return {
    pid: ffmpeg.pid,
    stop: async () => {
      stopPacing();
      await ffmpeg.stop();
    },
  };
}
