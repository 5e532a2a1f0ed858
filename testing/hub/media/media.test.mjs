// The simulated robot's WebRTC media through the hub: capabilities, opening
// a session, the negotiation with a page-like werift peer over a real
// Socket.IO client, the H.264 pictures (decoded and read back), the PCMA
// microphone, the `current_a` channel, the speaker volume, and the end of
// every encoder process when a session ends by any path.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { isAlive as alive } from "../../lib/process.mjs";
import { until } from "../../lib/until.mjs";
import { ROBOT, withHub } from "../harness.mjs";
import { readings } from "../robot.mjs";
import { decodeGrey, NAL_SPS, nalUnits, spsProfile } from "./h264.mjs";
import { DEFAULT_VOLUME, PROFILES, PROTOCOL, ROBOT_AUDIO } from "./index.mjs";
import { onlyLoopback, openPagePeer } from "./pagePeer.mjs";
import { readStamp } from "./stamp.mjs";

const MEDIA = { media: true };

/** A client bound to the test robot with a grant that allows control. */
async function boundClient(connect, options) {
  const client = connect(options);
  await client.waitFor("lease_state");
  return client;
}

const allGone = (pids) =>
  until(() => pids.every((pid) => !alive(pid)), { what: "encoders to exit" });

/** Frames received so far: the packets that end a picture carry the marker. */
const framesOf = (peer) => peer.received.video.filter((p) => p.marker).length;

describe("capabilities", () => {
  test("video:discover before auth_wendrell goes unanswered; after it the robot lists every profile and PCMA audio", async () => {
    await withHub(MEDIA, async (_hub, connect) => {
      const client = connect({ robotId: null });
      await client.waitForLifecycle("connect");
      client.socket.emit("video:discover");
      await client.settle();
      assert.deepEqual(client.payloads("video:capabilities"), []);

      client.socket.emit("auth_wendrell", { tessirod_id: ROBOT });
      await client.waitFor("lease_state");
      client.socket.emit("video:discover");
      const { payload } = await client.waitFor("video:capabilities");
      assert.deepEqual(payload, {
        tessirod_id: ROBOT,
        protocol: PROTOCOL,
        profiles: [
          { id: "544p25", supported: true },
          { id: "720p30", supported: true },
          { id: "1080p30", supported: true },
        ],
        audio: {
          codec: "pcma",
          sample_rate: 8000,
          channels: 1,
          send: true,
          receive: true,
          supported: true,
          reason: "",
        },
      });
    });
  });

  test("a robot made not to offer 720p30 lists it as unsupported and refuses to open it", async () => {
    await withHub(MEDIA, async (hub, connect) => {
      hub.controls.media.setProfiles(["544p25", "1080p30"]);
      const client = await boundClient(connect);
      client.socket.emit("video:discover");
      const { payload } = await client.waitFor("video:capabilities");
      assert.deepEqual(payload.profiles, [
        { id: "544p25", supported: true },
        { id: "720p30", supported: false },
        { id: "1080p30", supported: true },
      ]);
      client.socket.emit("video:open", { protocol: PROTOCOL, profile: "720p30" });
      assert.deepEqual((await client.waitFor("video:error")).payload, {
        reason: "unsupported profile",
      });
      assert.deepEqual(client.payloads("video:session"), []);
    });
  });

  test("the audio description can be made unusable", async () => {
    await withHub(MEDIA, async (hub, connect) => {
      hub.controls.media.setAudio({ supported: false, reason: "speaker disconnected" });
      const client = await boundClient(connect);
      client.socket.emit("video:discover");
      const { payload } = await client.waitFor("video:capabilities");
      assert.deepEqual(payload.audio, {
        ...ROBOT_AUDIO,
        supported: false,
        reason: "speaker disconnected",
      });
    });
  });

  test("the demo hub (make run) answers for its robots without being asked to", async () => {
    await withHub({ demo: true }, async (_hub, connect) => {
      const client = await boundClient(connect);
      client.socket.emit("video:discover");
      const { payload } = await client.waitFor("video:capabilities");
      assert.equal(payload.tessirod_id, ROBOT);
    });
  });

  const silent = [
    ["a hub whose robots have no media board", {}, ROBOT],
    ["an offline robot", MEDIA, "TSD-1851"],
  ];
  for (const [what, options, robotId] of silent) {
    test(`${what} does not answer video:discover`, async () => {
      await withHub(options, async (_hub, connect) => {
        const client = await boundClient(connect, { robotId });
        client.socket.emit("video:discover");
        await client.settle();
        assert.deepEqual(client.payloads("video:capabilities"), []);
      });
    });
  }
});

describe("opening", () => {
  test("video:open is answered with the session: robot, protocol, profile, a session id and no ICE servers", async () => {
    await withHub(MEDIA, async (_hub, connect) => {
      const client = await boundClient(connect);
      client.socket.emit("video:open", { protocol: PROTOCOL, profile: "1080p30" });
      const { payload } = await client.waitFor("video:session");
      assert.deepEqual(Object.keys(payload), [
        "tessirod_id",
        "protocol",
        "profile",
        "session_id",
        "ice_servers",
      ]);
      assert.equal(payload.tessirod_id, ROBOT);
      assert.equal(payload.protocol, PROTOCOL);
      assert.equal(payload.profile, "1080p30");
      assert.match(payload.session_id, /^[0-9a-f-]{36}$/);
      assert.deepEqual(payload.ice_servers, []);
    });
  });

  const refusals = [
    [
      "another protocol",
      { protocol: "webrtc-av-v1", profile: "720p30" },
      null,
      "unsupported protocol",
    ],
    ["an unknown profile", { protocol: PROTOCOL, profile: "4k60" }, null, "unsupported profile"],
    [
      "a grant that does not allow control",
      { protocol: PROTOCOL, profile: "720p30" },
      (hub) => hub.controls.setAccess({ accessBasis: "observer", canObserve: true }),
      "no control lease",
    ],
  ];
  for (const [what, request, arrange, reason] of refusals) {
    test(`video:open with ${what} is refused with "${reason}"`, async () => {
      await withHub(MEDIA, async (hub, connect) => {
        const client = await boundClient(connect);
        if (arrange) {
          arrange(hub);
          await client.waitFor("lease_state", (g) => g.canControl === false);
        }
        client.socket.emit("video:open", request);
        assert.deepEqual((await client.waitFor("video:error")).payload, { reason });
        assert.deepEqual(client.payloads("video:session"), []);
      });
    });
  }
});

describe("a session", () => {
  test("negotiates over loopback only and streams H.264, PCMA and the motor current", async () => {
    await withHub(MEDIA, async (hub, connect) => {
      const client = await boundClient(connect);
      const peer = await openPagePeer(client);
      try {
        await peer.waitForState("connected");

        // The answer names the one format the encoder feeds, and every
        // candidate of the robot, in the answer or trickled, is on loopback.
        const answer = peer.answer();
        assert.match(answer, /^m=video 9 UDP\/TLS\/RTP\/SAVPF 106\r$/m);
        assert.match(answer, /^a=sendonly\r$/m);
        const answerCandidates = answer.split("\r\n").filter((l) => l.startsWith("a=candidate:"));
        assert.ok(onlyLoopback(answerCandidates));
        await until(() => peer.remoteCandidates.includes("end-of-candidates"), {
          what: "end-of-candidates",
        });
        assert.ok(onlyLoopback(peer.remoteCandidates));

        await until(() => framesOf(peer) >= 20, { timeoutMs: 30_000, what: "20 frames" });
        await peer.waitForPackets("audio", 10);
        await until(() => peer.received.current.length >= 3, { what: "current_a values" });

        assert.ok(peer.received.video.every((p) => p.payloadType === 106));
        assert.ok(peer.received.audio.every((p) => p.payloadType === 8));
        // 20 ms of 8 kHz PCMA in each packet.
        assert.ok(peer.received.audio.every((p) => p.payload.length === 160));

        assert.deepEqual(peer.received.channels, [
          { label: "current_a", ordered: false, maxRetransmits: 0 },
        ]);
        assert.ok(peer.received.current.every((m) => m.length === 4));
        const current = peer.received.current.at(-1).readFloatLE(0);
        assert.ok(
          Math.abs(current - readings(hub.controls.robot(ROBOT)).currentA) < 0.01,
          `${current}`,
        );

        // The page's speaker audio reaches the robot.
        peer.speak(5);
        await until(() => hub.controls.media.sessions()[0].speakerPackets === 5, {
          what: "speaker audio",
        });

        const [session] = hub.controls.media.sessions();
        assert.equal(session.sessionId, peer.sessionId);
        assert.equal(session.sendsAudio, true);
        assert.equal(session.pids.length, 2);
        assert.ok(session.pids.every(alive));
      } finally {
        await peer.close();
      }
    });
  });

  for (const profile of PROFILES) {
    test(`${profile.id}: decodes to constrained-baseline pictures whose stamps count frames at the profile's rate`, async () => {
      await withHub(MEDIA, async (_hub, connect) => {
        const client = await boundClient(connect);
        const startedAt = Date.now();
        const peer = await openPagePeer(client, { profile: profile.id });
        try {
          await until(() => framesOf(peer) >= profile.fps, {
            timeoutMs: 30_000,
            what: "a second of frames",
          });
          const units = nalUnits(peer.received.video.map((p) => p.payload));
          const first = units.findIndex((unit) => (unit[0] & 0x1f) === NAL_SPS);
          assert.ok(first >= 0, "a sequence parameter set arrived");
          // Profile 66 (baseline) with constraint flag 1: constrained baseline.
          const { profileIdc, constraints } = spsProfile(units[first]);
          assert.equal(profileIdc, 66);
          assert.ok((constraints & 0x40) !== 0);

          const pictures = await decodeGrey(units.slice(first), profile);
          assert.ok(pictures.length >= profile.fps / 2, `${pictures.length} pictures`);
          const stamps = pictures.map((p) =>
            readStamp((x, y) => p[y * profile.width + x], profile.width, profile.height),
          );
          assert.ok(
            stamps.every((s) => s !== null),
            "every picture carries its stamp",
          );
          for (let i = 1; i < stamps.length; i += 1) {
            assert.ok(stamps[i].frame > stamps[i - 1].frame, "frame numbers rise");
            assert.ok(stamps[i].timeMs >= stamps[i - 1].timeMs, "times never go back");
          }
          const [a, b] = [stamps[0], stamps.at(-1)];
          assert.ok(
            a.timeMs >= startedAt && b.timeMs <= Date.now(),
            "the stamp is the wall-clock time",
          );
          const period = (b.timeMs - a.timeMs) / (b.frame - a.frame);
          assert.ok(
            period > 500 / profile.fps && period < 2000 / profile.fps,
            `${period} ms a frame`,
          );
        } finally {
          await peer.close();
        }
      });
    });
  }

  const withoutRobotAudio = [
    ["a page that only sends audio", "sendonly", "recvonly"],
    ["a page without audio", null, null],
  ];
  for (const [what, direction, answered] of withoutRobotAudio) {
    test(`${what} gets video and no robot audio, from a single encoder`, async () => {
      await withHub(MEDIA, async (hub, connect) => {
        const client = await boundClient(connect);
        const peer = await openPagePeer(client, { audio: direction });
        try {
          await until(() => framesOf(peer) >= 15, { timeoutMs: 30_000, what: "frames" });
          const audioSection = peer.answer().split("m=audio")[1];
          if (answered === null) assert.equal(audioSection, undefined);
          else assert.match(audioSection, new RegExp(`a=${answered}\\r`));
          assert.deepEqual(peer.received.audio, []);
          const [session] = hub.controls.media.sessions();
          assert.equal(session.sendsAudio, false);
          assert.equal(session.pids.length, 1);
        } finally {
          await peer.close();
        }
      });
    });
  }

  test("an offer without a constrained-baseline H.264 format fails the session with a state", async () => {
    await withHub(MEDIA, async (hub, connect) => {
      const client = await boundClient(connect);
      client.socket.emit("video:open", { protocol: PROTOCOL, profile: "720p30" });
      const { payload } = await client.waitFor("video:session");
      const offer = [
        "v=0",
        "o=- 1 2 IN IP4 127.0.0.1",
        "s=-",
        "t=0 0",
        "m=video 9 UDP/TLS/RTP/SAVPF 108",
        "a=recvonly",
        "a=rtpmap:108 H264/90000",
        "a=fmtp:108 packetization-mode=1;profile-level-id=640c2a",
        "",
      ].join("\r\n");
      client.socket.emit("video:signal", {
        session_id: payload.session_id,
        type: "offer",
        sdp: offer,
      });
      const state = await client.waitFor("video:state");
      assert.deepEqual(state.payload, {
        session_id: payload.session_id,
        state: "failed: no H.264 constrained baseline offered",
      });
      assert.deepEqual(hub.controls.media.sessions(), []);
    });
  });
});

describe("ending", () => {
  const endings = [
    [
      "the page's video:close",
      async ({ client, peer }) => {
        client.socket.emit("video:close", {
          session_id: peer.sessionId,
          reason: "manual",
          rtc_state: "connected",
          ice_state: "connected",
        });
      },
      null,
    ],
    ["the socket's disconnect", async ({ client }) => client.socket.disconnect(), null],
    ["the hub stopping", async ({ hub }) => hub.stop(), null],
    [
      "the robot's failure",
      async ({ hub }) => hub.controls.media.fail("failed: camera unplugged"),
      (client, peer) =>
        client.waitFor(
          "video:state",
          (s) => s.session_id === peer.sessionId && s.state === "failed: camera unplugged",
        ),
    ],
    ["the robot's media dying without a word", async ({ hub }) => hub.controls.media.kill(), null],
    [
      "the hub's video:close",
      async ({ hub }) => hub.controls.media.close(),
      (client, peer) => client.waitFor("video:close", (s) => s.session_id === peer.sessionId),
    ],
    [
      "a new session on the same socket",
      async ({ client }) =>
        client.socket.emit("video:open", { protocol: PROTOCOL, profile: "544p25" }),
      (client) => client.waitFor("video:session", () => true, 2),
    ],
  ];
  for (const [what, end, told] of endings) {
    test(`${what} stops the session's encoders`, async () => {
      await withHub(MEDIA, async (hub, connect) => {
        const client = await boundClient(connect);
        const peer = await openPagePeer(client);
        try {
          await peer.waitForPackets("audio", 1);
          const [{ pids }] = hub.controls.media.sessions();
          assert.equal(pids.length, 2);
          await end({ hub, client, peer });
          if (told) await told(client, peer);
          await allGone(pids);
          assert.ok(hub.controls.media.sessions().every((s) => s.sessionId !== peer.sessionId));
        } finally {
          await peer.close();
        }
      });
    });
  }
});

describe("speaker volume", () => {
  const cases = [
    ["a volume in range is taken", () => {}, 35, { success: true, percent: 35, reason: "" }, 35],
    [
      "a volume above 100 is refused",
      () => {},
      101,
      { success: false, percent: DEFAULT_VOLUME, reason: "invalid volume" },
      DEFAULT_VOLUME,
    ],
    [
      "a fraction is refused",
      () => {},
      12.5,
      { success: false, percent: DEFAULT_VOLUME, reason: "invalid volume" },
      DEFAULT_VOLUME,
    ],
    [
      "a refusing robot gives its reason",
      (hub) => hub.controls.media.refuseVolume("speaker muted"),
      40,
      { success: false, percent: DEFAULT_VOLUME, reason: "speaker muted" },
      DEFAULT_VOLUME,
    ],
    [
      "a robot may refuse without a reason",
      (hub) => hub.controls.media.refuseVolume(),
      40,
      { success: false, percent: DEFAULT_VOLUME, reason: null },
      DEFAULT_VOLUME,
    ],
  ];
  for (const [what, arrange, percent, answer, volume] of cases) {
    test(what, async () => {
      await withHub(MEDIA, async (hub, connect) => {
        arrange(hub);
        const client = await boundClient(connect);
        client.socket.emit("video:open", { protocol: PROTOCOL, profile: "720p30" });
        const { payload } = await client.waitFor("video:session");
        client.socket.emit("audio:volume", { session_id: payload.session_id, percent });
        const state = await client.waitFor("audio:volume_state");
        assert.deepEqual(state.payload, { session_id: payload.session_id, ...answer });
        assert.equal(hub.controls.media.volume(ROBOT), volume);
      });
    });
  }

  test("a volume for another session goes unanswered", async () => {
    await withHub(MEDIA, async (hub, connect) => {
      const client = await boundClient(connect);
      client.socket.emit("video:open", { protocol: PROTOCOL, profile: "720p30" });
      await client.waitFor("video:session");
      client.socket.emit("audio:volume", { session_id: "an-older-session", percent: 50 });
      await client.settle();
      assert.deepEqual(client.payloads("audio:volume_state"), []);
      assert.equal(hub.controls.media.volume(ROBOT), DEFAULT_VOLUME);
    });
  });
});

describe("telemetry", () => {
  const latest = (client) => client.payloads("tessirod_telemetry").at(-1);

  test("reports the stream rate while the camera streams, and the speaker volume", async () => {
    await withHub(MEDIA, async (_hub, connect) => {
      const client = await boundClient(connect);
      await client.waitFor("tessirod_telemetry");
      assert.deepEqual(
        [latest(client).camera, latest(client).audio],
        [{ stream_fps: 0 }, { speaker_output_volume_percent: DEFAULT_VOLUME }],
      );

      const peer = await openPagePeer(client, { profile: "544p25" });
      try {
        await peer.waitForPackets("video", 1);
        client.socket.emit("audio:volume", { session_id: peer.sessionId, percent: 65 });
        await client.waitFor("audio:volume_state");
        const count = client.payloads("tessirod_telemetry").length;
        await client.waitFor("tessirod_telemetry", () => true, count + 1);
        assert.deepEqual(
          [latest(client).camera, latest(client).audio],
          [{ stream_fps: 25 }, { speaker_output_volume_percent: 65 }],
        );
      } finally {
        await peer.close();
      }
    });
  });

  test("a robot without the media board reports neither", async () => {
    await withHub({}, async (_hub, connect) => {
      const client = await boundClient(connect);
      const { payload } = await client.waitFor("tessirod_telemetry");
      assert.equal("camera" in payload, false);
      assert.equal("audio" in payload, false);
    });
  });
});
