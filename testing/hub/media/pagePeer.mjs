// For the media tests: a peer that plays the page's part of "webrtc-av-v2"
// against the hub over a real Socket.IO client (harness.mjs): it asks for a
// session, offers receive-only H.264 video, PCMA audio and a "telemetry" data
// channel, trickles its candidates and records everything the robot sends.

import "../../lib/dtlsRetransmission.mjs";
import {
  MediaStreamTrack,
  RTCPeerConnection,
  RTCRtpCodecParameters,
  RtpHeader,
  RtpPacket,
} from "werift";

import { until } from "../../lib/until.mjs";
import { PROTOCOL } from "./index.mjs";
import { isLoopback } from "./sdp.mjs";

/**
 * The H.264 formats a browser typically offers, in a browser's order; only
 * one of them suits the robot's encoder.
 */
const BROWSER_H264 = [
  {
    pt: 102,
    parameters:
      "level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42001f",
  },
  {
    pt: 104,
    parameters:
      "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f",
  },
  {
    pt: 106,
    parameters:
      "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e02a",
  },
  {
    pt: 108,
    parameters:
      "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=640c2a",
  },
];

function h264(parameters, payloadType) {
  return new RTCRtpCodecParameters({
    mimeType: "video/H264",
    clockRate: 90000,
    payloadType,
    rtcpFeedback: [{ type: "nack" }, { type: "nack", parameter: "pli" }],
    parameters,
  });
}

/**
 * Opens a media session on the harness `client` (already bound to its robot)
 * for `profile` and negotiates it. `audio` is the direction of the page's
 * audio section ("sendrecv" as the page sends it, "sendonly" for a page that
 * takes no robot audio, null for none); `formats` the H.264 formats offered.
 * Resolves once the robot's answer is applied.
 */
export async function openPagePeer(
  client,
  { profile = "720p30", audio = "sendrecv", formats = BROWSER_H264 } = {},
) {
  const sessions = client.payloads("video:session").length;
  client.socket.emit("video:open", { protocol: PROTOCOL, profile });
  const { payload: session } = await client.waitFor(
    "video:session",
    () => true,
    sessions + 1,
  );
  const sessionId = session.session_id;

  const pc = new RTCPeerConnection({
    iceServers: [],
    bundlePolicy: "max-bundle",
    iceUseIpv6: false,
    iceInterfaceAddresses: { udp4: "127.0.0.1" },
    iceAdditionalHostAddresses: ["127.0.0.1"],
    codecs: {
      video: formats.map((f) => h264(f.parameters, f.pt)),
      audio: [
        new RTCRtpCodecParameters({
          mimeType: "audio/PCMA",
          clockRate: 8000,
          channels: 1,
          payloadType: 8,
        }),
      ],
    },
  });
  const received = { video: [], audio: [], current: [], channels: [] };
  const remoteCandidates = [];

  pc.onTrack.subscribe((track) => {
    track.onReceiveRtp.subscribe((rtp) => {
      received[track.kind].push({
        payloadType: rtp.header.payloadType,
        marker: rtp.header.marker,
        payload: rtp.payload,
      });
    });
  });
  pc.onDataChannel.subscribe((channel) => {
    received.channels.push({
      label: channel.label,
      ordered: channel.ordered,
      maxRetransmits: channel.maxRetransmits,
    });
    channel.onMessage.subscribe((message) => {
      if (channel.label === "current_a")
        received.current.push(Buffer.from(message));
    });
  });
  pc.onIceCandidate.subscribe((candidate) => {
    const line = candidate?.candidate;
    // The page's own candidates would be trickled the same way; only the
    // loopback one can be used by the robot.
    if (line)
      client.socket.emit("video:signal", {
        session_id: sessionId,
        type: "candidate",
        sdp: line,
      });
  });

  // Signals are applied one after another, as a browser queues them: a
  // candidate that arrives while the answer is still being applied waits
  // for it instead of being added to a connection without one.
  let applied = Promise.resolve();
  const apply = (step) => {
    applied = applied.then(step).catch((error) => {
      signalErrors.push(String(error));
    });
  };
  const signalErrors = [];
  const onSignal = (signal) => {
    if (signal?.session_id !== sessionId) return;
    if (signal.type === "answer") {
      apply(() => pc.setRemoteDescription({ type: "answer", sdp: signal.sdp }));
    } else if (signal.type === "candidate") {
      remoteCandidates.push(signal.sdp);
      if (signal.sdp !== "end-of-candidates")
        apply(() =>
          pc.addIceCandidate({ candidate: signal.sdp, sdpMLineIndex: 0 }),
        );
    }
  };
  client.socket.on("video:signal", onSignal);

  pc.addTransceiver("video", { direction: "recvonly" });
  let speaker = null;
  if (audio !== null) {
    speaker = new MediaStreamTrack({ kind: "audio" });
    pc.addTransceiver(speaker, { direction: audio });
  }
  pc.createDataChannel("telemetry", { ordered: false, maxRetransmits: 0 });
  await pc.setLocalDescription(await pc.createOffer());
  client.socket.emit("video:signal", {
    session_id: sessionId,
    type: "offer",
    sdp: pc.localDescription.sdp,
  });
  await client.waitFor(
    "video:signal",
    (s) => s?.session_id === sessionId && s.type === "answer",
  );

  let speakerSequence = 0;
  return {
    sessionId,
    pc,
    received,
    remoteCandidates,
    answer: () =>
      client
        .payloads("video:signal")
        .find((s) => s?.session_id === sessionId && s.type === "answer").sdp,
    /**
     * Waits until the robot reported `state` for this session; a wait that
     * runs out says how far this end got.
     */
    waitForState: (state) =>
      client
        .waitFor(
          "video:state",
          (s) => s?.session_id === sessionId && s.state === state,
        )
        .catch((error) => {
          throw new Error(
            `${error.message} (${state}): page ${pc.connectionState}, ICE ${pc.iceConnectionState}, ` +
              `robot said ${JSON.stringify(client.payloads("video:state"))}, ` +
              `signal errors ${JSON.stringify(signalErrors)}`,
          );
        }),
    /**
     * Waits until `count` packets of `kind` ("video" or "audio") arrived. The
     * first ones come from encoder processes started once the peers have
     * connected, which a loaded machine may take several seconds to start;
     * a wait that runs out says how far the connection and the media got.
     */
    waitForPackets: (kind, count, timeoutMs = 20_000) =>
      until(() => received[kind].length >= count, {
        timeoutMs,
        what: `${count} ${kind} packets`,
      }).catch((error) => {
        throw new Error(
          `${error.message}: page ${pc.connectionState}, ICE ${pc.iceConnectionState}, ` +
            `received ${received.video.length} video and ${received.audio.length} audio packets, ` +
            `robot said ${JSON.stringify(client.payloads("video:state"))}`,
        );
      }),
    /** Sends `count` packets of 20 ms of PCMA silence to the robot speaker. */
    speak(count) {
      for (let i = 0; i < count; i += 1) {
        speakerSequence += 1;
        const header = new RtpHeader({
          payloadType: 8,
          sequenceNumber: speakerSequence,
          timestamp: speakerSequence * 160,
          ssrc: 1234,
        });
        speaker.writeRtp(new RtpPacket(header, Buffer.alloc(160, 0xd5)));
      }
    },
    async close() {
      client.socket.off("video:signal", onSignal);
      await pc.close();
    },
  };
}

/** True when every candidate line of `lines` is on the loopback interface. */
export function onlyLoopback(lines) {
  return lines.every((line) => {
    if (line === "end-of-candidates") return true;
    const text = line.startsWith("a=") ? line.slice(2) : line;
    return isLoopback(text.split(" ")[4]);
  });
}
