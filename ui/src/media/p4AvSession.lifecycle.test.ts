import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CloseReason } from "./protocol";
import { createSessionHarness, flushPromises } from "./testSupport";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

const events = [
  "video:capabilities",
  "video:session",
  "video:signal",
  "video:state",
  "video:close",
  "video:error",
  "audio:volume_state",
  "disconnect",
  "connect",
];

describe("close", () => {
  it.each([
    ["by default", [], { reason: "manual" }],
    [
      "on a lost permission with its reason",
      [true, "permission_lost", "revoked"],
      { reason: "permission_lost", permission_reason: "revoked" },
    ],
    [
      "on a lost permission without reason",
      [true, "permission_lost"],
      { reason: "permission_lost" },
    ],
    [
      "with a reason beside another close reason",
      [true, "device_offline", "revoked"],
      { reason: "device_offline" },
    ],
  ] as [string, [boolean?, CloseReason?, string?], Record<string, string>][])(
    "tells the robot why %s",
    async (_name, args, fields) => {
      const h = createSessionHarness();
      const pc = await h.connect();
      pc.connectionState = "connected";
      pc.iceConnectionState = "completed";
      h.session.close(...args);
      expect(h.socket.takeSent()).toEqual([
        {
          event: "video:close",
          args: [{ session_id: "s1", rtc_state: "connected", ice_state: "completed", ...fields }],
        },
      ]);
    },
  );

  it.each([
    ["without notice", (h: Harness) => h.session.close(false)],
    ["a second time", (h: Harness) => (h.session.close(), h.socket.takeSent(), h.session.close())],
    [
      "when the socket is down",
      (h: Harness) => {
        h.socket.connected = false;
        h.session.close();
      },
    ],
  ])("sends nothing when closing %s", async (_name, act) => {
    const h = createSessionHarness();
    await h.connect();
    act(h);
    expect(h.socket.takeSent()).toEqual([]);
  });

  it("releases the session and resets what it showed, leaving the status alone", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    pc.setConnectionState("connected");
    const video = pc.fireTrack("video");
    const audio = pc.fireTrack("audio");
    h.session.confirmTelemetryVolume(40);
    h.fake.files.set("/s.wav", new ArrayBuffer(4));
    await h.session.playSound("/s.wav");
    const status = h.last().status;
    h.session.close();
    const context = h.fake.contexts[0]!;
    expect(pc.closed).toBe(true);
    // The speaker context waits, suspended, for the link's next session.
    expect([context.closed, context.state]).toEqual([false, "suspended"]);
    expect(context.sources[0]?.stopped).toBe(true);
    expect(context.gains[0]?.disconnected).toBe(1);
    expect(context.destinations[0]?.stream.tracks.every((t) => t.stopped)).toBe(true);
    expect([video.stopped, audio.stopped]).toEqual([true, true]);
    expect(pc.channels.every((c) => c.closed)).toBe(true);
    expect(h.video).toMatchObject({ paused: true, srcObject: null });
    expect(h.publisher.stopped).toBeGreaterThan(0);
    expect(h.last()).toMatchObject({
      video: false,
      robotAudio: false,
      robotMicrophoneEnabled: false,
      speakerReady: false,
      sound: false,
      volume: null,
      currentA: null,
      status,
    });
    expect(vi.getTimerCount()).toBe(0);
  });
});

type Harness = ReturnType<typeof createSessionHarness>;

describe("a closed session is inert", () => {
  it("ignores every late callback of its peer connection and its setup", async () => {
    const h = createSessionHarness();
    h.capabilities();
    h.socket.receive("video:session", {
      tessirod_id: "TSD-9651",
      protocol: "webrtc-av-v2",
      profile: "720p30",
      session_id: "s1",
    });
    // Closed while the setup still waits: no offer may follow.
    h.session.close();
    await flushPromises();
    const pc = h.fake.peers[0]!;
    expect(h.socket.takeSent().map((sent) => sent.event)).toEqual([
      "video:discover",
      "video:open",
      "video:close",
    ]);
    const published = h.states.length;
    pc.fireTrack("video");
    pc.fireCandidate("candidate:1 1 udp 1 127.0.0.1 1 typ host");
    pc.setConnectionState("connected");
    pc.setConnectionState("failed");
    pc.setIceState("failed");
    h.socket.receive("video:signal", { session_id: "s1", type: "answer", sdp: "v=0\r\n" });
    h.socket.receive("video:state", { session_id: "s1", state: "failed" });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(h.states.length).toBe(published);
    expect(h.socket.takeSent()).toEqual([]);
  });

  it("does not let an answer that settles after a close touch the next session", async () => {
    const h = createSessionHarness();
    h.capabilities();
    const first = (await h.grantSession("s1"))!;
    h.socket.receive("video:signal", { session_id: "s1", type: "answer", sdp: "v=0\r\n" });
    h.socket.receive("video:signal", { session_id: "s1", type: "candidate", sdp: "c1" });
    h.session.close();
    h.session.resume();
    const second = (await h.grantSession("s2"))!;
    h.socket.receive("video:signal", { session_id: "s2", type: "candidate", sdp: "c2" });
    first.settleAnswer();
    await flushPromises();
    expect(first.candidates).toEqual([]);
    expect(second.candidates).toEqual([]);
    await h.answer(second, "s2");
    expect(second.candidates.map((c) => c.candidate)).toEqual(["c2"]);
  });
});

describe("open and close cycles", () => {
  const closers: [string, (h: Harness & { sessionId: string }) => void][] = [
    ["manual", (h) => h.session.close()],
    ["hub close", (h) => h.socket.receive("video:close", { session_id: h.sessionId })],
    [
      "robot closed",
      (h) => h.socket.receive("video:state", { session_id: h.sessionId, state: "closed" }),
    ],
    ["stand-by", (h) => (h.session.setPaused(true), h.session.setPaused(false))],
    ["socket drop", (h) => (h.socket.drop(), h.socket.open())],
  ];

  it("leaves no peer connection, audio context, track, channel or timer behind after 20", async () => {
    const base = createSessionHarness({ robotMicrophoneRequested: true });
    const h = Object.assign(base, { sessionId: "" });
    h.capabilities();
    for (let cycle = 0; cycle < 20; cycle += 1) {
      h.sessionId = `s${cycle}`;
      h.session.resume();
      h.capabilities();
      const pc = (await h.grantSession(h.sessionId))!;
      await h.answer(pc, h.sessionId);
      pc.setConnectionState("connected");
      pc.fireTrack("video");
      pc.fireTrack("audio");
      pc.openChannel("current_a").deliver(new ArrayBuffer(4));
      h.session.setVolume(cycle);
      h.fake.files.set("/s.wav", new ArrayBuffer(4));
      await h.session.playSound("/s.wav");
      expect(h.last()).toMatchObject({ video: true, sound: true, speakerReady: true });
      closers[cycle % closers.length]![1](h);
    }
    await vi.advanceTimersByTimeAsync(5_000);
    h.session.dispose();

    expect(h.fake.peers).toHaveLength(20);
    expect(h.fake.peers.every((pc) => pc.closed)).toBe(true);
    expect(h.fake.peers.flatMap((pc) => pc.channels).every((c) => c.closed)).toBe(true);
    // One speaker context serves every session of the link: the window's
    // engine keeps what a closed context's worklet held.
    expect(h.fake.contexts).toHaveLength(1);
    expect(h.fake.contexts.every((c) => c.closed)).toBe(true);
    expect(h.fake.contexts.flatMap((c) => c.sources).every((s) => s.stopped)).toBe(true);
    const tracks = [
      ...h.fake.streams.flatMap((s) => s.tracks),
      ...h.fake.contexts.flatMap((c) => c.destinations.flatMap((d) => d.stream.tracks)),
    ];
    expect(tracks.length).toBeGreaterThanOrEqual(60);
    expect(tracks.every((t) => t.stopped)).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
    for (const event of events) expect(h.socket.listenerCount(event)).toBe(0);
  });
});

describe("dispose", () => {
  it("closes with dispose, publishes nothing more and lets go of the socket", async () => {
    const h = createSessionHarness();
    await h.connect();
    const published = h.states.length;
    h.session.dispose();
    expect(h.socket.takeSent("video:close")[0]?.args[0]).toMatchObject({ reason: "dispose" });
    expect(h.states.length).toBe(published);
    for (const event of events) expect(h.socket.listenerCount(event)).toBe(0);
    h.capabilities();
    h.session.resume();
    h.session.setPaused(false);
    await expect(h.session.enableRobotAudio()).resolves.toBe(false);
    expect(h.states.length).toBe(published);
    expect(h.socket.takeSent()).toEqual([]);
  });
});
