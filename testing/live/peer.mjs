// The live server's end of one publication: a werift peer that answers the
// page's WHIP offer with receive-only video and counts what arrives. It only
// ever uses loopback candidates and no ICE servers, so no packet leaves the
// machine.

import "../lib/dtlsRetransmission.mjs";
import { RTCPeerConnection, RTCRtpCodecParameters } from "werift";

import { NAL_SPS, nalUnits, spsSize } from "../hub/media/h264.mjs";
import { loopbackPeerOptions } from "../hub/media/peer.mjs";
import { keepLoopbackCandidates } from "../hub/media/sdp.mjs";
import { until } from "../lib/until.mjs";

/** Longest wait for the server's own candidates before it answers. */
const GATHER_MS = 5_000;

const H264_FORMATS = ["42e01f", "42001f", "4d001f", "64001f"];

function peerConfig() {
  return {
    ...loopbackPeerOptions(),
    codecs: {
      // The window forwards the robot's H.264 as it arrived; a browser
      // encodes whichever of these it offers first.
      video: [
        ...H264_FORMATS.map(
          (profile) =>
            new RTCRtpCodecParameters({
              mimeType: "video/H264",
              clockRate: 90000,
              rtcpFeedback: [{ type: "nack" }, { type: "nack", parameter: "pli" }],
              parameters: `level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=${profile}`,
            }),
        ),
        new RTCRtpCodecParameters({
          mimeType: "video/VP8",
          clockRate: 90000,
          rtcpFeedback: [{ type: "nack" }, { type: "nack", parameter: "pli" }],
        }),
      ],
      audio: [],
    },
  };
}

/**
 * Answers `offer` and counts the published video: `frames` (RTP packets
 * that end a picture, each picture once), `packets`, payload `bytes`, `keyFrames` (H.264
 * pictures with an IDR unit), the largest `width` and `height` its
 * parameter sets declared, the `codec` in use, and `mediaMs`, the stream's
 * own time of its last picture (from the RTP timestamps, counted from the
 * first picture), by which its frame rate is read however the pictures
 * bunched up on their way.
 */
export async function answerPublication(offer) {
  const pc = new RTCPeerConnection(peerConfig());
  const counts = {
    packets: 0,
    frames: 0,
    keyFrames: 0,
    bytes: 0,
    codec: null,
    // The largest picture any sequence parameter set declared.
    width: 0,
    height: 0,
    mediaMs: 0,
  };
  let keyInPicture = false;
  let lastTimestamp = null;
  pc.onTrack.subscribe((track) => {
    if (track.kind !== "video") return;
    track.onReceiveRtp.subscribe((rtp) => {
      counts.packets += 1;
      counts.bytes += rtp.payload.length;
      counts.codec ??= track.codec?.mimeType ?? null;
      const type = rtp.payload[0] & 0x1f;
      // Parameter sets come alone or aggregated, never fragmented, at their size.
      if (type === NAL_SPS || type === 24) {
        for (const unit of nalUnits([rtp.payload])) {
          if ((unit[0] & 0x1f) !== NAL_SPS) continue;
          const size = spsSize(unit);
          if (size === null) continue;
          counts.width = Math.max(counts.width, size.width);
          counts.height = Math.max(counts.height, size.height);
        }
      }
      // An IDR unit, alone, aggregated (STAP-A) or as the first fragment (FU-A).
      if (type === 5 || (type === 28 && (rtp.payload[1] & 0x1f) === 5)) keyInPicture = true;
      if (type === 24) {
        for (let at = 1; at + 2 < rtp.payload.length;) {
          const size = rtp.payload.readUInt16BE(at);
          if ((rtp.payload[at + 2] & 0x1f) === 5) keyInPicture = true;
          at += 2 + size;
        }
      }
      if (rtp.header.marker) {
        // The 90 kHz clock of video, wrapping at 32 bits. Only a picture
        // later than the last one counts: a retransmitted or reordered last
        // packet (same or earlier timestamp) is not another picture.
        const timestamp = rtp.header.timestamp;
        const step = lastTimestamp === null ? null : (timestamp - lastTimestamp) >>> 0;
        if (step === null || (step > 0 && step < 0x80000000)) {
          if (step !== null) counts.mediaMs += step / 90;
          lastTimestamp = timestamp;
          counts.frames += 1;
          if (keyInPicture) counts.keyFrames += 1;
        }
        keyInPicture = false;
      }
    });
  });
  const states = [];
  pc.connectionStateChange.subscribe((state) => states.push(state));
  try {
    await pc.setRemoteDescription({ type: "offer", sdp: offer });
    await pc.setLocalDescription(await pc.createAnswer());
    await until(() => pc.iceGatheringState === "complete", {
      timeoutMs: GATHER_MS,
      what: "the live server's candidates",
    });
  } catch (error) {
    await pc.close();
    throw error;
  }
  // When the peer last sent anything over its connection (DTLS, media,
  // its receiver reports): the publisher counts its silence from there.
  let lastSentAt = null;
  for (const transport of pc.dtlsTransports) {
    const connection = transport.iceTransport.connection;
    const send = connection.send.bind(connection);
    connection.send = (data) => {
      lastSentAt = Date.now();
      return send(data);
    };
  }
  return {
    answer: keepLoopbackCandidates(pc.localDescription.sdp),
    /** `Date.now()` of the last packet the peer sent, or null before any. */
    get lastSentAt() {
      return lastSentAt;
    },
    get counts() {
      return { ...counts };
    },
    get connectionState() {
      return pc.connectionState;
    },
    states,
    close: () => pc.close(),
  };
}
