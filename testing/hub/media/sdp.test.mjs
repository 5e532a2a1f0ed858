// What the robot takes from the page's offer: the one H.264 format its
// encoder can feed, the audio direction, and loopback candidates only.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { audioDirection, keepLoopbackCandidates, keepRobotVideoFormat } from "./sdp.mjs";

/** An offer as a browser sends it, with `video` lines in the video section. */
function offer(videoFormats, video, { audio = ["a=sendrecv"] } = {}) {
  return [
    "v=0",
    "o=- 1 2 IN IP4 127.0.0.1",
    "s=-",
    "t=0 0",
    "a=group:BUNDLE 0 1",
    `m=video 9 UDP/TLS/RTP/SAVPF ${videoFormats}`,
    "a=mid:0",
    "a=recvonly",
    ...video,
    "m=audio 9 UDP/TLS/RTP/SAVPF 8",
    "a=mid:1",
    ...audio,
    "a=rtpmap:8 PCMA/8000",
    "a=rtcp-fb:8 nack",
    "",
  ].join("\r\n");
}

const h264 = (pt, fmtp) => [
  `a=rtpmap:${pt} H264/90000`,
  `a=rtcp-fb:${pt} nack`,
  `a=rtcp-fb:${pt} nack pli`,
  ...(fmtp === null ? [] : [`a=fmtp:${pt} ${fmtp}`]),
];

const videoSection = (sdp) => {
  const lines = sdp.split("\r\n");
  const start = lines.findIndex((l) => l.startsWith("m=video"));
  const end = lines.findIndex((l, i) => i > start && l.startsWith("m="));
  return lines.slice(start, end);
};

describe("the robot's video format", () => {
  const chooses = [
    [
      "constrained baseline in mode 1 among a browser's formats",
      "102 104 106 108 109",
      [
        ...h264(102, "level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42001f"),
        ...h264(104, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f"),
        ...h264(106, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e02a"),
        ...h264(108, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=640c2a"),
        "a=rtpmap:109 rtx/90000",
        "a=fmtp:109 apt=106",
      ],
      "106",
    ],
    [
      "plain baseline when nothing constrained is offered",
      "104 108",
      [
        ...h264(104, "packetization-mode=1;profile-level-id=42001f"),
        ...h264(108, "packetization-mode=1;profile-level-id=640c1f"),
      ],
      "104",
    ],
    [
      "a mode 1 format without a profile (baseline by default)",
      "97",
      h264(97, "packetization-mode=1"),
      "97",
    ],
  ];
  for (const [what, formats, lines, kept] of chooses) {
    test(`keeps ${what}, and only it`, () => {
      const narrowed = keepRobotVideoFormat(offer(formats, lines));
      const section = videoSection(narrowed);
      assert.equal(section[0], `m=video 9 UDP/TLS/RTP/SAVPF ${kept}`);
      const formatLines = section.filter((l) => /^a=(rtpmap|fmtp|rtcp-fb):/.test(l));
      assert.ok(formatLines.length > 0);
      for (const line of formatLines) assert.match(line, new RegExp(`^a=[a-z-]+:${kept} `));
      assert.ok(narrowed.endsWith("\r\n"));
    });
  }

  test("leaves the audio section as it is", () => {
    const sdp = offer("104", h264(104, "packetization-mode=1;profile-level-id=42e01f"));
    const audio = (text) => text.slice(text.indexOf("m=audio"));
    assert.equal(audio(keepRobotVideoFormat(sdp)), audio(sdp));
  });

  const refuses = [
    ["only mode 0", "102", h264(102, "packetization-mode=0;profile-level-id=42e01f")],
    ["only high profile", "108", h264(108, "packetization-mode=1;profile-level-id=640c2a")],
    ["only main profile", "110", h264(110, "packetization-mode=1;profile-level-id=4d001f")],
    ["H.264 without packetisation mode (mode 0)", "96", h264(96, null)],
    ["no H.264 at all", "96", ["a=rtpmap:96 VP8/90000"]],
  ];
  for (const [what, formats, lines] of refuses) {
    test(`finds nothing to send in an offer with ${what}`, () => {
      assert.equal(keepRobotVideoFormat(offer(formats, lines)), null);
    });
  }
});

describe("audio direction", () => {
  const cases = [
    [["a=sendrecv"], "sendrecv"],
    [["a=sendonly"], "sendonly"],
    [["a=recvonly"], "recvonly"],
    [["a=inactive"], "inactive"],
    [[], "sendrecv"],
  ];
  for (const [lines, direction] of cases) {
    test(`an audio section with ${lines[0] ?? "no direction"} reads as ${direction}`, () => {
      assert.equal(
        audioDirection(offer("97", h264(97, "packetization-mode=1"), { audio: lines })),
        direction,
      );
    });
  }

  test("an offer without audio has no direction", () => {
    const sdp = offer("97", h264(97, "packetization-mode=1"));
    assert.equal(audioDirection(sdp.slice(0, sdp.indexOf("m=audio"))), null);
  });
});

describe("candidates", () => {
  test("only loopback candidates stay in a description", () => {
    const sdp = [
      "v=0",
      "m=audio 9 UDP/TLS/RTP/SAVPF 8",
      "a=candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host",
      "a=candidate:2 1 udp 2130706431 192.0.2.2 50002 typ host",
      "a=candidate:3 1 udp 2130706431 0b6f3c1e-2d4a-4e5f.local 50004 typ host",
      "a=candidate:4 1 udp 2130706431 ::1 50006 typ host",
      "a=end-of-candidates",
      "",
    ].join("\n");
    assert.equal(
      keepLoopbackCandidates(sdp),
      [
        "v=0",
        "m=audio 9 UDP/TLS/RTP/SAVPF 8",
        "a=candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host",
        "a=candidate:4 1 udp 2130706431 ::1 50006 typ host",
        "a=end-of-candidates",
        "",
      ].join("\r\n"),
    );
  });
});
