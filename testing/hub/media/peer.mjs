// The simulated robot's end of one WebRTC media session: a werift peer that
// answers the page's offer, sends the camera as H.264 and, when the page
// takes audio, the microphone as PCMA (both from ffmpeg, encoder.mjs), opens
// the `current_a` data channel with the motor current, and receives the
// page's speaker audio. It only ever uses loopback candidates and no ICE
// servers, so no packet leaves the machine.

import "../../lib/dtlsRetransmission.mjs";
import { MediaStreamTrack, RTCPeerConnection, RTCRtpCodecParameters } from "werift";

import { readings } from "../robot.mjs";
import { startAudioEncoder, startVideoEncoder } from "./encoder.mjs";
import {
  audioDirection,
  candidateAddress,
  isLoopback,
  keepLoopbackCandidates,
  keepRobotVideoFormat,
} from "./sdp.mjs";

/** One A-law byte as a linear sample, -1 to 1 (ITU-T G.711). */
export function alawSample(byte) {
  const a = byte ^ 0x55;
  const exponent = (a & 0x70) >> 4;
  let magnitude = ((a & 0x0f) << 4) + 8;
  if (exponent !== 0) magnitude = (magnitude + 0x100) << (exponent - 1);
  return ((a & 0x80) !== 0 ? magnitude : -magnitude) / 32768;
}

/** The loudest sample of a PCMA payload, 0 to 1. */
export function alawPeak(payload) {
  let peak = 0;
  for (const byte of payload) peak = Math.max(peak, Math.abs(alawSample(byte)));
  return peak;
}

/** The motor current goes out ten times a second; the page waits 500 ms before it calls it gone. */
const CURRENT_EVERY_MS = 100;

/** A failure of the robot's media, reported to the page as the state `state`. */
export class MediaFailure extends Error {
  constructor(state) {
    super(state);
    this.state = state;
  }
}

/** The data channel establishment protocol's payload id, and its OPEN message type. */
const DCEP_PPID = 50;
const DCEP_OPEN = 0x03;
const DCEP_UNORDERED = 0x80;

/**
 * werift 0.24 announces a channel that is both unordered and partially
 * reliable as ordered: its DATA_CHANNEL_OPEN message loses the unordered bit
 * (https://github.com/shinyoshiaki/werift-webrtc/issues/714), and the page
 * accepts `current_a` only when it arrives unordered. This sets the bit on
 * the way out of `pc`'s established association. Remove it once the werift
 * in use sends the channel type 0x81 by itself (the media tests check what
 * the receiving peer sees).
 */
function announceUnorderedChannels(pc) {
  const transport = pc.sctpTransport;
  const association = transport?.sctp;
  if (!association) return;
  const send = association.send.bind(association);
  association.send = (streamId, protocol, data, options) => {
    const channel = transport.dataChannels[streamId];
    if (protocol === DCEP_PPID && data[0] === DCEP_OPEN && channel && !channel.ordered) {
      data = Buffer.from(data);
      data[1] |= DCEP_UNORDERED;
    }
    return send(streamId, protocol, data, options);
  };
}

/**
 * The options of a werift peer that only ever uses loopback candidates and
 * no ICE servers, so that no packet leaves the machine.
 */
export function loopbackPeerOptions() {
  return {
    iceServers: [],
    bundlePolicy: "max-bundle",
    iceUseIpv4: true,
    iceUseIpv6: false,
    // Every socket binds to the loopback address, and the loopback address is
    // gathered even though it is no network interface of its own.
    iceInterfaceAddresses: { udp4: "127.0.0.1" },
    iceAdditionalHostAddresses: ["127.0.0.1"],
    iceFilterCandidatePair: (pair) =>
      isLoopback(pair.localCandidate.host) && isLoopback(pair.remoteCandidate.host),
  };
}

function peerConfig() {
  return {
    ...loopbackPeerOptions(),
    codecs: {
      video: [
        new RTCRtpCodecParameters({
          mimeType: "video/H264",
          clockRate: 90000,
          rtcpFeedback: [{ type: "nack" }, { type: "nack", parameter: "pli" }],
          parameters: "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
        }),
      ],
      audio: [
        new RTCRtpCodecParameters({
          mimeType: "audio/PCMA",
          clockRate: 8000,
          channels: 1,
          payloadType: 8,
        }),
      ],
    },
  };
}

/**
 * One robot peer. `profile` is the video profile, `robotNow()` the simulated
 * robot at this moment; `events` hears `candidate(line)`,
 * `endOfCandidates()`, `connected()` and `failed(state)`.
 */
export function createRobotPeer({
  profile,
  robotId,
  robotNow,
  events,
  speakerVolume = () => 100,
}) {
  const pc = new RTCPeerConnection(peerConfig());
  const encoders = [];
  // What the speaker received and played: the loudest sample heard, and the
  // loudest sample played at the speaker's volume, both 0 to 1. And how much
  // of the microphone's sound this process dropped when it stalled.
  const counts = {
    soundDroppedMs: 0,
    speakerPackets: 0,
    currentSent: 0,
    speakerPeak: 0,
    speakerOutputPeak: 0,
    videoPackets: 0,
  };
  let videoTrack = null;
  let audioTrack = null;
  let currentTimer = null;
  let currentChannel = null;
  let closed = false;
  let candidatesReleased = false;
  const heldCandidates = [];
  let endOfCandidates = false;

  const passCandidate = (line) => {
    if (line === null) events.endOfCandidates();
    else events.candidate(line);
  };
  const localCandidate = (line) => {
    if (closed) return;
    if (line === null) {
      if (endOfCandidates) return;
      endOfCandidates = true;
    } else if (!isLoopback(candidateAddress(line))) {
      return;
    }
    if (candidatesReleased) passCandidate(line);
    else heldCandidates.push(line);
  };
  pc.onIceCandidate.subscribe((candidate) => localCandidate(candidate?.candidate ?? null));

  pc.onTrack.subscribe((track) => {
    if (track.kind !== "audio") return;
    track.onReceiveRtp.subscribe((rtp) => {
      counts.speakerPackets += 1;
      const peak = alawPeak(rtp.payload ?? []);
      counts.speakerPeak = Math.max(counts.speakerPeak, peak);
      counts.speakerOutputPeak = Math.max(counts.speakerOutputPeak, (peak * speakerVolume()) / 100);
    });
  });

  const startCurrent = () => {
    announceUnorderedChannels(pc);
    const channel = pc.createDataChannel("current_a", { ordered: false, maxRetransmits: 0 });
    currentChannel = channel;
    channel.stateChanged.subscribe((state) => {
      if (state !== "open" || closed) return;
      currentTimer = setInterval(() => {
        if (channel.readyState !== "open") return;
        const message = Buffer.alloc(4);
        message.writeFloatLE(readings(robotNow()).currentA, 0);
        try {
          channel.send(message);
          counts.currentSent += 1;
        } catch {
          // The association went down between the state check and the send;
          // the value was meant to be lost then anyway.
        }
      }, CURRENT_EVERY_MS);
    });
  };

  const onEncoderExit = (kind) => (exit, stopping) => {
    if (stopping || closed) return;
    events.failed(`failed: ${kind} encoder stopped (${exit.code ?? exit.signal})`);
  };

  const startMedia = async () => {
    const video = await startVideoEncoder({
      profile,
      robotId,
      robotNow,
      onRtp: (packet) => {
        counts.videoPackets += 1;
        videoTrack.writeRtp(packet);
      },
      onExit: onEncoderExit("video"),
    });
    encoders.push(video);
    if (closed) return;
    if (audioTrack) {
      const audio = await startAudioEncoder({
        robotNow,
        onRtp: (packet) => audioTrack.writeRtp(packet),
        onDropped: (ms) => {
          counts.soundDroppedMs += ms;
        },
        onExit: onEncoderExit("audio"),
      });
      encoders.push(audio);
    }
  };

  let connected = false;
  /** The encoders' start, which a close waits for so that it stops what it started. */
  let starting = null;
  pc.connectionStateChange.subscribe((state) => {
    if (closed) return;
    if (state === "connected" && !connected) {
      connected = true;
      startCurrent();
      starting = startMedia().then(
        () => {
          if (!closed) events.connected();
        },
        (error) => {
          if (!closed) events.failed(`failed: encoder did not start (${error.message})`);
        },
      );
    } else if (state === "failed") {
      events.failed("failed: ice");
    } else if (state === "closed") {
      events.failed("closed");
    }
  });

  return {
    /** The pids of the running encoders. */
    get pids() {
      return encoders.map((encoder) => encoder.pid);
    },
    /** True while the camera's encoder runs. */
    get streaming() {
      return !closed && encoders.length > 0;
    },
    get sendsAudio() {
      return audioTrack !== null;
    },
    get counts() {
      return { ...counts };
    },
    /** The peer connection's state and its ICE connection's. */
    get state() {
      return `${pc.connectionState}/${pc.iceConnectionState}`;
    },
    /** The camera's send timing since the last call (`{ late, skipped }`), or null before it runs. */
    takeTiming() {
      return encoders[0]?.takeTiming?.() ?? null;
    },
    /** The camera's frames encoded since the last call (`{ frame, stampMs, encodedAt }`). */
    takeFrames() {
      return encoders[0]?.takeFrames?.() ?? [];
    },

    /**
     * The answer to the page's `offer`, with loopback candidates only.
     * Throws a MediaFailure when the offer has no H.264 format the robot
     * can send.
     */
    async answer(offer) {
      const narrowed = keepRobotVideoFormat(offer);
      if (narrowed === null)
        throw new MediaFailure("failed: no H.264 constrained baseline offered");
      videoTrack = new MediaStreamTrack({ kind: "video" });
      pc.addTransceiver(videoTrack, { direction: "sendonly" });
      const audio = audioDirection(offer);
      if (audio === "sendrecv" || audio === "recvonly") {
        // The page takes the robot's microphone: it is sent, and the page's
        // speaker audio is received when the page sends any.
        audioTrack = new MediaStreamTrack({ kind: "audio" });
        pc.addTransceiver(audioTrack, {
          direction: audio === "sendrecv" ? "sendrecv" : "sendonly",
        });
      } else if (audio !== null) {
        pc.addTransceiver("audio", { direction: "recvonly" });
      }
      await pc.setRemoteDescription({ type: "offer", sdp: narrowed });
      await pc.setLocalDescription(await pc.createAnswer());
      return keepLoopbackCandidates(pc.localDescription.sdp);
    },

    /** From now on local candidates go out at once; those found so far go now. */
    releaseCandidates() {
      candidatesReleased = true;
      for (const line of heldCandidates.splice(0)) passCandidate(line);
    },

    /**
     * A candidate of the page: one candidate line, with or without "a=", or
     * "end-of-candidates". Candidates off the loopback interface (and mDNS
     * names, which would need multicast to resolve) are not used.
     */
    async addCandidate(line) {
      if (closed || line === "end-of-candidates") return;
      const text = line.startsWith("a=") ? line.slice(2) : line;
      if (!isLoopback(candidateAddress(text))) return;
      try {
        await pc.addIceCandidate({ candidate: text, sdpMLineIndex: 0 });
      } catch {
        // A malformed candidate is the page's problem; the robot carries on
        // with the candidates it could use.
      }
    },

    async close() {
      if (closed) return;
      closed = true;
      clearInterval(currentTimer);
      currentChannel?.close();
      await starting;
      await Promise.all(encoders.splice(0).map((encoder) => encoder.stop()));
      videoTrack?.stop();
      audioTrack?.stop();
      await pc.close();
    },
  };
}
