// Glass-to-glass latency of the robot's video in Chromium. Prints figures,
// not verdicts.
//
// The robot: the stand-in hub and its werift robot peer, whose camera burns
// the wall-clock time at which it drew each frame into the frame's bottom
// row (testing/hub/media/stamp.mjs) before ffmpeg encodes it as H.264. The
// page is the video bench of the end-to-end tests (the real P4AvSession,
// built with the page's own Vite configuration). At display time
// (requestVideoFrameCallback on the <video>) the page copies the stamp row
// to a canvas and reads it back; the latency is Date.now() then, less the
// time in the stamp.
//
// The reference: a plain two-peer WebRTC loopback in the same browser. A
// canvas of the robot's size draws a moving picture with the same stamp row
// (the time being performance.timeOrigin + performance.now()) at the robot's
// frame rate and hands each frame to a captured stream; one peer connection
// sends it, H.264 constrained baseline forced with setCodecPreferences, at
// the robot's bit rate and frame rate, to a second one whose <video> is read
// at display time exactly as the robot's is, on the same clock.
//
// Both runs skip a warm-up before they count, and run one after the other so
// that neither pays for the other's encoder. The figures are the median and
// the 99th percentile of both, and their ratios.
//
// Run as root, the bench re-runs itself in a network namespace that has only
// loopback and one veth pair inside it, as the media end-to-end tests do, so
// that no packet leaves the machine.
//
// Usage: node tests/bench/video-latency.mjs [--frames N]   (N >= 300, default 600)

import { readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { demoAccount } from "../../testing/core/state.mjs";
import { readStamp } from "../../testing/hub/media/stamp.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { startServices } from "../../testing/services.mjs";
import { buildBenchPage, frameCount, runBench } from "./lib/robotVideo.mjs";
import { summary } from "./lib/figures.mjs";
import { namespaceSetup, webrtcChromiumArgs } from "../e2e/lib/netns.mjs";
import { repoRoot } from "../e2e/lib/paths.mjs";
import { startStaticServer } from "../e2e/lib/server.mjs";
import { cleanupStack } from "./lib/cleanups.mjs";

const self = fileURLToPath(import.meta.url);
const robotId = "TSD-9651";
/** The robot's default profile, which the session asks for. */
const PROFILE = {
  id: "720p30",
  width: 1280,
  height: 720,
  fps: 30,
  bitrate: 2_500_000,
};
/** Frames shown before counting starts: the receivers settle their jitter buffers. */
const WARM_UP_MS = 3000;

// ---------------------------------------------------------------------------
// In the page.

/**
 * Collects `count` latencies on `video` at display time, after `warmUpMs` of
 * frames. `clock` names the receiving clock: "date" (Date.now(), the robot's
 * clock) or "origin" (performance.timeOrigin + performance.now()). Only the
 * stamp row is copied out of the frame, so reading costs little. Runs in the
 * page, where `window.readStamp` is the stamp reader.
 */
const collectLatencies = ({ which, count, warmUpMs, clock, timeoutMs }) =>
  new Promise((resolve, reject) => {
    const video =
      which === "robot" ? window.mediaBench.video : window.reference.video;
    const canvas = document.createElement("canvas");
    const context = canvas.getContext("2d", { willReadFrequently: true });
    const latencies = [];
    const sizes = {};
    let unreadable = 0;
    let repeated = 0;
    let skipped = 0;
    let lastFrame = null;
    const started = performance.now();
    const timer = setTimeout(
      () =>
        reject(
          new Error(
            `only ${latencies.length} of ${count} frames in ${timeoutMs} ms`,
          ),
        ),
      timeoutMs,
    );
    const onFrame = (_now, metadata) => {
      const at =
        clock === "date"
          ? Date.now()
          : performance.timeOrigin + performance.now();
      const width = metadata.width;
      const height = metadata.height;
      const cell = Math.floor(width / 88);
      const top = height - cell;
      if (canvas.width !== width || canvas.height !== cell) {
        canvas.width = width;
        canvas.height = cell;
      }
      context.drawImage(video, 0, top, width, cell, 0, 0, width, cell);
      const pixels = context.getImageData(0, 0, width, cell).data;
      const lumaAt = (x, y) => {
        const i = ((y - top) * width + x) * 4;
        return (
          0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2]
        );
      };
      const stamp = window.readStamp(lumaAt, width, height);
      if (performance.now() - started >= warmUpMs) {
        if (stamp === null) {
          unreadable += 1;
        } else if (stamp.frame === lastFrame) {
          repeated += 1;
        } else {
          if (lastFrame !== null && stamp.frame > lastFrame + 1)
            skipped += stamp.frame - lastFrame - 1;
          latencies.push(at - stamp.timeMs);
          sizes[`${width}x${height}`] = (sizes[`${width}x${height}`] ?? 0) + 1;
        }
      }
      if (stamp !== null) lastFrame = stamp.frame;
      if (latencies.length >= count) {
        clearTimeout(timer);
        resolve({ latencies, unreadable, repeated, skipped, sizes });
        return;
      }
      video.requestVideoFrameCallback(onFrame);
    };
    video.requestVideoFrameCallback(onFrame);
  });

/**
 * The reference loopback: a stamped canvas at `fps`, captured, sent from one
 * peer connection to another with H.264 constrained baseline forced, at
 * `bitrate`, and shown on a <video>. Runs in the page; resolves once the
 * receiving video plays, with what the sender could be given.
 */
const startReference = async ({ width, height, fps, bitrate }) => {
  const now = () => performance.timeOrigin + performance.now();
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  const stream = canvas.captureStream(0);
  const [track] = stream.getVideoTracks();

  // The stamp row of stamp.mjs: sync, frame number (24 bits), time in ms (48
  // bits) and the XOR of the nine data bytes, most significant bit first.
  const cells = 88;
  const cell = Math.floor(width / cells);
  const left = Math.floor((width - cell * cells) / 2);
  const bitsOf = (frame, timeMs) => {
    const bits = [1, 0, 1, 1, 0, 0, 1, 0];
    const push = (value, count) => {
      for (let i = count - 1; i >= 0; i -= 1)
        bits.push(Math.floor(value / 2 ** i) % 2);
    };
    const bytes = [];
    for (let i = 2; i >= 0; i -= 1)
      bytes.push(Math.floor(frame / 256 ** i) % 256);
    for (let i = 5; i >= 0; i -= 1)
      bytes.push(Math.floor(timeMs / 256 ** i) % 256);
    push(frame, 24);
    push(timeMs, 48);
    push(
      bytes.reduce((a, b) => a ^ b, 0),
      8,
    );
    return bits;
  };

  // A moving picture comparable to the robot's: bands rolling on the
  // ground, posts sliding along the skyline, the frame number as text.
  let frame = 0;
  const draw = () => {
    const sky = height * 0.45;
    context.fillStyle = "#6d8fb0";
    context.fillRect(0, 0, width, sky);
    for (let y = sky, band = 0; y < height; y += 24, band += 1) {
      context.fillStyle =
        (band + Math.floor(frame / 4)) % 2 === 0 ? "#4f6b3a" : "#5d7a45";
      context.fillRect(0, y, width, 24);
    }
    context.fillStyle = "#2c2f33";
    for (let i = 0; i < 24; i += 1) {
      const x =
        ((((i * 97 + frame * 6) % (width + 60)) + width + 60) % (width + 60)) -
        30;
      const h = 40 + ((i * 53) % 160);
      context.fillRect(x, sky - h, 10 + ((i * 31) % 40), h);
    }
    context.fillStyle = "#ffffff";
    context.font = "28px monospace";
    context.fillText(`reference frame ${frame}`, 24, 48);
    const bits = bitsOf(frame % 2 ** 24, Math.round(now()));
    context.fillStyle = "#000000";
    context.fillRect(0, height - cell, width, cell);
    context.fillStyle = "#ffffff";
    for (let i = 0; i < bits.length; i += 1) {
      if (bits[i] === 1)
        context.fillRect(left + i * cell, height - cell, cell, cell);
    }
    track.requestFrame();
    frame += 1;
  };

  // Paced without drift; a slot that passed while the page was busy is
  // skipped, as the robot's camera skips it.
  const period = 1000 / fps;
  const start = performance.now();
  let slot = 0;
  let timer = null;
  const tick = () => {
    draw();
    const behind = Math.floor((performance.now() - start) / period);
    slot = Math.max(slot + 1, behind);
    timer = setTimeout(
      tick,
      Math.max(0, start + slot * period - performance.now()),
    );
  };

  const sender = new RTCPeerConnection({ iceServers: [] });
  const receiver = new RTCPeerConnection({ iceServers: [] });
  sender.onicecandidate = ({ candidate }) =>
    candidate && receiver.addIceCandidate(candidate);
  receiver.onicecandidate = ({ candidate }) =>
    candidate && sender.addIceCandidate(candidate);
  const transceiver = sender.addTransceiver(track, {
    direction: "sendonly",
    streams: [stream],
  });
  const baseline = RTCRtpSender.getCapabilities("video").codecs.filter(
    (codec) =>
      codec.mimeType === "video/H264" &&
      /profile-level-id=42e0/i.test(codec.sdpFmtpLine ?? "") &&
      /packetization-mode=1/.test(codec.sdpFmtpLine ?? ""),
  );
  if (baseline.length === 0)
    throw new Error("this Chromium cannot send H.264 constrained baseline");
  transceiver.setCodecPreferences(baseline);

  const video = document.createElement("video");
  video.muted = true;
  video.autoplay = true;
  video.playsInline = true;
  video.width = width;
  video.height = height;
  document.body.append(video);
  receiver.ontrack = ({ streams }) => {
    video.srcObject = streams[0];
  };

  await sender.setLocalDescription();
  await receiver.setRemoteDescription(sender.localDescription);
  await receiver.setLocalDescription();
  await sender.setRemoteDescription(receiver.localDescription);

  // The robot's encoder settings as far as a page can give them.
  const parameters = transceiver.sender.getParameters();
  parameters.encodings[0].maxBitrate = bitrate;
  parameters.encodings[0].maxFramerate = fps;
  parameters.encodings[0].scaleResolutionDownBy = 1;
  parameters.degradationPreference = "maintain-resolution";
  let applied = "bit rate, frame rate, full resolution";
  try {
    await transceiver.sender.setParameters(parameters);
  } catch (error) {
    delete parameters.degradationPreference;
    await transceiver.sender.setParameters(parameters);
    applied = `bit rate, frame rate, full resolution (no degradation preference: ${error.message})`;
  }
  track.contentHint = "motion";

  tick();
  window.reference = {
    video,
    sender,
    receiver,
    close: () => {
      clearTimeout(timer);
      track.stop();
      sender.close();
      receiver.close();
      video.srcObject = null;
    },
  };
  await new Promise((resolve) => {
    const playing = () =>
      video.readyState >= 2 ? resolve() : setTimeout(playing, 50);
    playing();
  });
  return { applied, codec: baseline[0].sdpFmtpLine };
};

/** What the engine says it sent and received on `pcs` (the newest robot peer, or the reference pair). */
const videoStats = async (which) => {
  const pcs =
    which === "robot"
      ? [window.mediaBench.peers.at(-1)]
      : [window.reference.sender, window.reference.receiver];
  const out = {};
  for (const pc of pcs) {
    const report = await pc.getStats();
    const codecs = new Map();
    report.forEach((entry) => {
      if (entry.type === "codec")
        codecs.set(entry.id, `${entry.mimeType} ${entry.sdpFmtpLine ?? ""}`);
    });
    report.forEach((entry) => {
      if (entry.kind !== "video") return;
      if (entry.type === "outbound-rtp") {
        out.sent = {
          codec: codecs.get(entry.codecId),
          encoder: entry.encoderImplementation,
          size: `${entry.frameWidth}x${entry.frameHeight}`,
          framesEncoded: entry.framesEncoded,
          limitation: entry.qualityLimitationReason,
          encodeMsPerFrame: entry.framesEncoded
            ? (entry.totalEncodeTime * 1000) / entry.framesEncoded
            : null,
        };
      }
      if (entry.type === "inbound-rtp") {
        out.received = {
          codec: codecs.get(entry.codecId),
          decoder: entry.decoderImplementation,
          size: `${entry.frameWidth}x${entry.frameHeight}`,
          framesDecoded: entry.framesDecoded,
          framesDropped: entry.framesDropped,
          jitterBufferMs: entry.jitterBufferEmittedCount
            ? (entry.jitterBufferDelay * 1000) / entry.jitterBufferEmittedCount
            : null,
          jitterBufferTargetMs: entry.jitterBufferEmittedCount
            ? (entry.jitterBufferTargetDelay * 1000) /
              entry.jitterBufferEmittedCount
            : null,
          arrivalJitterMs: entry.jitter == null ? null : entry.jitter * 1000,
          decodeMsPerFrame: entry.framesDecoded
            ? (entry.totalDecodeTime * 1000) / entry.framesDecoded
            : null,
        };
      }
    });
  }
  return out;
};

// ---------------------------------------------------------------------------
// Figures.

const ms = (value) => (value == null ? "-" : `${value.toFixed(1)} ms`);

function describeRun(label, run) {
  const s = summary(run.latencies);
  console.log(
    `  ${label.padEnd(10)} median ${ms(s.median).padStart(9)}   p99 ${ms(s.p99).padStart(9)}` +
      `   min ${ms(s.min)}   max ${ms(s.max)}`,
  );
  const sizes = Object.entries(run.sizes)
    .map(([size, n]) => `${size} x${n}`)
    .join(", ");
  console.log(
    `  ${"".padEnd(10)} ${run.latencies.length} frames (${sizes}); unreadable ${run.unreadable}, ` +
      `shown twice ${run.repeated}, never shown ${run.skipped}`,
  );
  const { sent, received } = run.stats;
  if (sent) {
    console.log(
      `  ${"".padEnd(10)} sent ${sent.codec}${sent.encoder ? ` by ${sent.encoder}` : ""} at ${sent.size}, ` +
        `encode ${ms(sent.encodeMsPerFrame)}/frame, limited by ${sent.limitation}`,
    );
  }
  if (received) {
    console.log(
      `  ${"".padEnd(10)} received ${received.codec}${received.decoder ? ` by ${received.decoder}` : ""} ` +
        `at ${received.size}, decode ${ms(received.decodeMsPerFrame)}/frame, dropped ${received.framesDropped}`,
    );
    console.log(
      `  ${"".padEnd(10)} jitter buffer ${ms(received.jitterBufferMs)} (target ${ms(received.jitterBufferTargetMs)}), ` +
        `packet arrival jitter ${ms(received.arrivalJitterMs)}`,
    );
  }
  return s;
}

// ---------------------------------------------------------------------------
// The run.

async function main() {
  const count = frameCount();
  const timeoutMs = 30_000 + (count / PROFILE.fps) * 1000 * 3;
  // An interrupt still ends the browser, the services and the build folder.
  const { cleanups, cleanUp } = cleanupStack();

  try {
    const benchDir = await buildBenchPage("quorvane-video-latency");
    cleanups.push(() => rmSync(benchDir, { recursive: true, force: true }));
    const deployment = JSON.parse(
      readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"),
    );
    const services = await startServices(deployment, { demo: true });
    cleanups.push(() => services.stop());
    const hub = services.list.find((s) => s.name === "hub").server;
    const site = await startStaticServer(benchDir);
    cleanups.push(() => site.close());
    const browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: webrtcChromiumArgs,
    });
    cleanups.push(() => browser.close());
    const stampReader = `window.readStamp = ${readStamp.toString()};`;

    // The robot's session through the page's own code.
    const robotContext = await browser.newContext({
      viewport: { width: 1280, height: 800 },
    });
    cleanups.push(() => robotContext.close());
    await robotContext.addInitScript(
      (value) => {
        window.benchConfig = value;
      },
      {
        hubUrl: hub.origin,
        token: issueSessionToken(demoAccount),
        robotId,
        robotAudio: false,
      },
    );
    await robotContext.addInitScript(stampReader);
    const robotPage = await robotContext.newPage();
    await robotPage.goto(site.url);
    await robotPage.waitForFunction(
      () => window.mediaBench?.state.video === true,
      null,
      { timeout: 20_000 },
    );
    const profile = await robotPage.evaluate(
      () => window.mediaBench.state.profile,
    );
    if (profile !== PROFILE.id)
      throw new Error(`the robot sent ${profile}, not ${PROFILE.id}`);
    const robot = await robotPage.evaluate(collectLatencies, {
      which: "robot",
      count,
      warmUpMs: WARM_UP_MS,
      clock: "date",
      timeoutMs,
    });
    robot.stats = await robotPage.evaluate(videoStats, "robot");
    await robotPage.evaluate(() => window.mediaBench.close());
    await robotContext.close();

    // The reference loopback, alone in the browser.
    const referenceContext = await browser.newContext({
      viewport: { width: 1280, height: 800 },
    });
    cleanups.push(() => referenceContext.close());
    await referenceContext.addInitScript(stampReader);
    const referencePage = await referenceContext.newPage();
    await referencePage.goto("about:blank");
    const setup = await referencePage.evaluate(startReference, {
      width: PROFILE.width,
      height: PROFILE.height,
      fps: PROFILE.fps,
      bitrate: PROFILE.bitrate,
    });
    const reference = await referencePage.evaluate(collectLatencies, {
      which: "reference",
      count,
      warmUpMs: WARM_UP_MS,
      clock: "origin",
      timeoutMs,
    });
    reference.stats = await referencePage.evaluate(videoStats, "reference");
    await referencePage.evaluate(() => window.reference.close());
    await referenceContext.close();

    console.log(
      `glass-to-glass video latency, ${count} frames each after ${WARM_UP_MS / 1000} s of warm-up, ` +
        `${PROFILE.width}x${PROFILE.height} at ${PROFILE.fps} fps, ${PROFILE.bitrate / 1e6} Mbit/s`,
    );
    console.log(`  Chromium ${browser.version()}, headless, no GPU`);
    const r = describeRun("robot", robot);
    const f = describeRun("reference", reference);
    console.log(
      `  ${"".padEnd(10)} reference sender given: ${setup.applied}; codec ${setup.codec}`,
    );
    const medianRatio = r.median / f.median;
    console.log(
      `  ratio      median ${medianRatio.toFixed(3)}   p99 ${(r.p99 / f.p99).toFixed(3)}`,
    );
    console.log(
      `  goal: within 1.1x the reference median (${ms(f.median * 1.1)}): ` +
        `${medianRatio <= 1.1 ? "met" : "not met"}`,
    );
  } finally {
    await cleanUp();
  }
}

await runBench(self, main, namespaceSetup());
