// A minimal robot-side WebRTC peer for the real-window media tests: werift
// answering the window's offer, fed with H.264 and PCMA that Debian's ffmpeg
// encodes from generated test sources and sends as RTP to loopback ports.
// Everything stays on 127.0.0.1.

import "../../../testing/lib/dtlsRetransmission.mjs";
import { spawn } from "node:child_process";
import dgram from "node:dgram";
import { once } from "node:events";

import { MediaStreamTrack, RTCPeerConnection, RTCRtpCodecParameters } from "werift";

const LOOPBACK = "127.0.0.1";

async function rtpInlet(track, onPacket = () => {}) {
  const socket = dgram.createSocket("udp4");
  socket.on("message", (packet) => {
    onPacket(packet);
    track.writeRtp(packet);
  });
  socket.bind(0, LOOPBACK);
  await once(socket, "listening");
  return socket;
}

function startFfmpeg(args) {
  const child = spawn("ffmpeg", ["-hide_banner", "-loglevel", "error", ...args], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  child.stderr.resume();
  return child;
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, "exit");
  child.kill("SIGTERM");
  await exited;
}

/**
 * Werift 0.24 announces an unordered channel with retransmission limits as
 * ordered: its channel-open message loses the unordered bit (0x80) of the
 * channel type when it writes the reliability type. The robot's `current_a`
 * channel must arrive unordered, so the message is mended on its way into
 * the send queue.
 */
function mendUnorderedOpen(pc) {
  const transport = pc.sctpTransport;
  if (!transport || transport.quorvaneMended) return;
  transport.quorvaneMended = true;
  const open = transport.dataChannelOpen.bind(transport);
  transport.dataChannelOpen = (channel) => {
    const queue = transport.dataChannelQueue;
    const push = queue.push;
    queue.push = (entry) => {
      queue.push = push;
      if (!channel.ordered) entry[2][1] |= 0x80;
      return push.call(queue, entry);
    };
    open(channel);
  };
}

/**
 * Starts a robot peer. `onCandidate(line, mline)` gets the robot's trickled
 * candidates. Returns the peer, `answer(offerSdp)`, `addCandidate`, counters of
 * what arrived from the window, the encoder's parameter set (`sent.sps`)
 * and `close()`.
 */
export async function startRobotPeer({
  onCandidate = () => {},
  currentA = 1.5,
  // The H.264 profile the robot takes (its answer keeps only that one) and
  // encodes; and its bundle policy.
  profileLevelId = "42e01f",
  bundlePolicy = "max-compat",
} = {}) {
  const high = profileLevelId.startsWith("64");
  const pc = new RTCPeerConnection({
    iceServers: [],
    bundlePolicy,
    iceUseIpv6: false,
    iceAdditionalHostAddresses: [LOOPBACK],
    iceInterfaceAddresses: { udp4: LOOPBACK },
    codecs: {
      video: [
        new RTCRtpCodecParameters({
          mimeType: "video/H264",
          clockRate: 90000,
          rtcpFeedback: [{ type: "nack", parameter: "pli" }],
          parameters: `profile-level-id=${profileLevelId};packetization-mode=1;level-asymmetry-allowed=1`,
        }),
      ],
      audio: [new RTCRtpCodecParameters({ mimeType: "audio/PCMA", clockRate: 8000, channels: 1 })],
    },
  });
  const received = { audioPackets: 0, videoPackets: 0, channels: [] };
  // What the robot's answer settled on for video: payload type and fmtp.
  const negotiated = { video: null };
  // The encoder's own parameter set, as it left for the window.
  const sent = { sps: null };
  const processes = [];
  const sockets = [];
  let timer = null;

  pc.onIceCandidate.subscribe((candidate) => {
    if (candidate?.candidate) onCandidate(candidate.candidate, candidate.sdpMLineIndex ?? 0);
  });
  pc.onTrack.subscribe((track) => {
    track.onReceiveRtp.subscribe(() => {
      if (track.kind === "audio") received.audioPackets += 1;
      else received.videoPackets += 1;
    });
  });
  pc.onDataChannel.subscribe((channel) => received.channels.push(channel.label));

  const videoTrack = new MediaStreamTrack({ kind: "video" });
  const audioTrack = new MediaStreamTrack({ kind: "audio" });

  async function answer(offerSdp) {
    await pc.setRemoteDescription({ type: "offer", sdp: offerSdp });
    for (const transceiver of pc.getTransceivers()) {
      if (transceiver.kind === "video") {
        // Like a robot whose encoder has one profile, it answers with the
        // offered H.264 entries of that profile only (and fails without one).
        const profile = profileLevelId.slice(0, 4).toLowerCase();
        transceiver.codecs = transceiver.codecs.filter((codec) =>
          new RegExp(`profile-level-id=${profile}`, "i").test(codec.parameters ?? ""),
        );
        if (transceiver.codecs.length === 0) throw new Error(`the offer has no H.264 ${profileLevelId}`);
        negotiated.video = {
          payloadType: transceiver.codecs[0].payloadType,
          parameters: transceiver.codecs[0].parameters,
        };
        transceiver.setDirection("sendonly");
        transceiver.sender.replaceTrack(videoTrack);
      } else if (transceiver.kind === "audio") {
        transceiver.setDirection("sendrecv");
        transceiver.sender.replaceTrack(audioTrack);
      }
    }
    await pc.setLocalDescription(await pc.createAnswer());
    const video = await rtpInlet(videoTrack, (packet) => {
      sent.sps ??= spsOf(rtpPayload(packet));
    });
    const audio = await rtpInlet(audioTrack);
    sockets.push(video, audio);
    processes.push(
      startFfmpeg([
        "-re", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30",
        "-c:v", "libx264", "-profile:v", high ? "high" : "baseline", "-tune", "zerolatency", "-preset", "ultrafast",
        "-g", "30", "-pix_fmt", "yuv420p", "-bsf:v", "h264_mp4toannexb",
        "-f", "rtp", "-payload_type", "102", `rtp://${LOOPBACK}:${video.address().port}?pkt_size=1200`,
      ]),
      startFfmpeg([
        "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000",
        "-ac", "1", "-c:a", "pcm_alaw", "-f", "rtp", "-payload_type", "8",
        `rtp://${LOOPBACK}:${audio.address().port}`,
      ]),
    );
    return pc.localDescription.sdp;
  }

  pc.connectionStateChange.subscribe((state) => {
    if (state !== "connected" || timer) return;
    mendUnorderedOpen(pc);
    const channel = pc.createDataChannel("current_a", { ordered: false, maxRetransmits: 0 });
    timer = setInterval(() => {
      if (channel.readyState !== "open") return;
      const value = Buffer.alloc(4);
      value.writeFloatLE(currentA);
      channel.send(value);
    }, 100);
  });

  return {
    pc,
    received,
    sent,
    negotiated,
    answer,
    addCandidate: (candidate, sdpMLineIndex = 0) =>
      pc.addIceCandidate({ candidate, sdpMLineIndex }).catch(() => {}),
    async close() {
      if (timer) clearInterval(timer);
      await Promise.all(processes.map(stopProcess));
      for (const s of sockets) s.close();
      await pc.close();
    },
  };
}

/** The H.264 unit types one RTP payload carries (single, STAP-A or FU-A start). */
function nalTypes(payload) {
  const type = payload[0] & 0x1f;
  if (type === 24) {
    const types = [];
    for (let at = 1; at + 2 < payload.length; ) {
      const size = payload.readUInt16BE(at);
      types.push(payload[at + 2] & 0x1f);
      at += 2 + size;
    }
    return types;
  }
  if (type === 28) return payload[1] & 0x80 ? [payload[1] & 0x1f] : [];
  return [type];
}

/** The sequence parameter set one RTP payload carries whole, or null. */
function spsOf(payload) {
  if ((payload[0] & 0x1f) === 7) return Buffer.from(payload);
  if ((payload[0] & 0x1f) !== 24) return null;
  for (let at = 1; at + 2 < payload.length; ) {
    const size = payload.readUInt16BE(at);
    if ((payload[at + 2] & 0x1f) === 7) return Buffer.from(payload.subarray(at + 2, at + 2 + size));
    at += 2 + size;
  }
  return null;
}

/** The payload of one RTP packet (fixed header, CSRCs and extension skipped). */
function rtpPayload(packet) {
  let at = 12 + (packet[0] & 0x0f) * 4;
  if (packet[0] & 0x10) at += 4 + packet.readUInt16BE(at + 2) * 4;
  return packet.subarray(at);
}

/**
 * Starts a viewing peer (an observer's client or the live server, as far as
 * media goes): werift answering an offer with receive-only H.264 video.
 * `received` counts video packets, collects the H.264 unit types seen and
 * keeps the first sequence parameter set's bytes.
 */
export async function startViewerPeer({ onCandidate = () => {} } = {}) {
  const pc = new RTCPeerConnection({
    iceServers: [],
    iceUseIpv6: false,
    iceAdditionalHostAddresses: [LOOPBACK],
    iceInterfaceAddresses: { udp4: LOOPBACK },
    codecs: {
      video: [
        new RTCRtpCodecParameters({
          mimeType: "video/H264",
          clockRate: 90000,
          rtcpFeedback: [{ type: "nack", parameter: "pli" }],
          parameters: "profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1",
        }),
      ],
    },
  });
  const received = { videoPackets: 0, nalTypes: new Set(), sps: null };
  pc.onIceCandidate.subscribe((candidate) => {
    if (candidate?.candidate) onCandidate(candidate.candidate, candidate.sdpMLineIndex ?? 0);
  });
  pc.onTrack.subscribe((track) => {
    track.onReceiveRtp.subscribe((rtp) => {
      received.videoPackets += 1;
      for (const type of nalTypes(rtp.payload)) received.nalTypes.add(type);
      received.sps ??= spsOf(rtp.payload);
    });
  });
  return {
    pc,
    received,
    async answer(offerSdp) {
      await pc.setRemoteDescription({ type: "offer", sdp: offerSdp });
      for (const transceiver of pc.getTransceivers()) transceiver.setDirection("recvonly");
      await pc.setLocalDescription(await pc.createAnswer());
      return pc.localDescription.sdp;
    },
    addCandidate: (candidate, sdpMLineIndex = 0) =>
      pc.addIceCandidate({ candidate, sdpMLineIndex }).catch(() => {}),
    close: () => pc.close(),
  };
}
