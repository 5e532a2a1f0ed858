import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { expectConsole } from "../../test/console";
import { cutMark, forgetLimitReports } from "../foundation/intakeLimits";
import { avStatus } from "./protocol";
import {
  maxCandidateLength,
  maxDescriptionLength,
  maxMediaTextLength,
  maxSessionIdLength,
} from "./signalLimits";
import {
  createSessionHarness,
  flushPromises,
  h264Codec,
  opusCodec,
  testRobot,
  usableAudio,
  vp8Codec,
} from "./testSupport";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

const opened = (h: ReturnType<typeof createSessionHarness>) =>
  h.socket.takeSent("video:open").map((sent) => sent.args[0]);

describe("creation", () => {
  it.each([
    [true, 1],
    [false, 0],
  ])(
    "with the socket connected %s sends %i discovery at once, and one on every connect",
    (connected, count) => {
      const h = createSessionHarness({ connected });
      expect(h.socket.takeSent("video:discover")).toHaveLength(count);
      h.socket.open();
      expect(h.socket.takeSent("video:discover")).toHaveLength(1);
    },
  );

  it("lets the live publisher act only while the gate allows media and the session lives", () => {
    const h = createSessionHarness();
    expect(h.publisher.mayPublish()).toBe(true);
    h.gate.open = false;
    expect(h.publisher.mayPublish()).toBe(false);
    h.gate.open = true;
    h.session.dispose();
    expect(h.publisher.mayPublish()).toBe(false);
    expect(h.publisher.disposed).toBe(1);
  });
});

describe("capabilities", () => {
  it.each([
    ["every profile", ["544p25", "720p30", "1080p30"], usableAudio, "720p30", avStatus.connecting],
    ["no 720p30", ["1080p30", "544p25"], usableAudio, "544p25", avStatus.connecting],
    ["only 1080p30", ["1080p30"], usableAudio, "1080p30", avStatus.connecting],
    ["no known profile", ["360p15"], usableAudio, null, avStatus.disconnected],
    ["no profile", [], usableAudio, null, avStatus.disconnected],
    [
      "audio with a reason",
      ["720p30"],
      { ...usableAudio, reason: "muted" },
      null,
      avStatus.speakerUnavailable,
    ],
    ["no audio", ["720p30"], null, null, avStatus.speakerUnavailable],
  ])("with %s: asks for the right profile or none", (_name, profiles, audio, profile, status) => {
    const h = createSessionHarness();
    h.capabilities(profiles, audio);
    expect(opened(h)).toEqual(profile === null ? [] : [{ protocol: "webrtc-av-v2", profile }]);
    expect(h.last()).toMatchObject({ available: true, profiles, status });
    if (profile !== null) expect(h.last().profile).toBe(profile);
  });

  it.each([
    ["another robot", { tessirod_id: "TSD-0001" }],
    ["another protocol", { protocol: "webrtc-av-v1" }],
  ])("ignores capabilities of %s", (_name, change) => {
    const h = createSessionHarness();
    h.socket.receive("video:capabilities", {
      tessirod_id: testRobot,
      protocol: "webrtc-av-v2",
      profiles: [{ id: "720p30", supported: true }],
      audio: usableAudio,
      ...change,
    });
    expect(h.states).toEqual([]);
    expect(opened(h)).toEqual([]);
  });

  it("does not ask while the gate is closed, and the status does not claim a connection", () => {
    const h = createSessionHarness();
    h.gate.open = false;
    h.capabilities();
    expect(opened(h)).toEqual([]);
    expect(h.last().status).toBe(avStatus.disconnected);
  });

  it("asks once while a request is on its way", () => {
    const h = createSessionHarness();
    h.capabilities();
    h.capabilities();
    expect(opened(h)).toHaveLength(1);
  });

  it("fails at once where the engine has no peer connection", () => {
    const h = createSessionHarness({ webrtc: false });
    h.capabilities();
    expect(opened(h)).toEqual([]);
    expect(h.last()).toMatchObject({ available: true, status: avStatus.webrtcUnavailable });
    h.session.resume();
    expect(opened(h)).toEqual([]);
  });
});

describe("session acceptance", () => {
  it("sets up the peer connection and sends the rewritten offer", async () => {
    const h = createSessionHarness();
    h.capabilities();
    const pc = await h.grantSession();
    expect(pc?.configuration).toEqual({ bundlePolicy: "max-bundle", iceServers: [] });
    expect(pc?.transceivers.map((t) => [t.kind, t.direction, t.preferences])).toEqual([
      ["video", "recvonly", [h264Codec]],
      ["audio", "sendrecv", [h.fake.codecs.audio[1]]],
    ]);
    const context = h.fake.contexts[0];
    expect(context?.gains[0]?.gain.value).toBe(1);
    expect(pc?.transceivers[1]?.sender.track).toBe(context?.destinations[0]?.stream.tracks[0]);
    expect(h.video.srcObject).toBe(h.fake.streams[0]);
    expect(h.video.muted).toBe(true);
    const [offer] = h.socket.takeSent("video:signal");
    expect(offer?.args[0]).toMatchObject({ session_id: "s1", type: "offer" });
    const sdp = (offer?.args[0] as { sdp: string }).sdp;
    expect(sdp).toContain("profile-level-id=42e02a");
    expect(sdp).not.toContain("a=rtcp-fb:102 nack\r\n");
    expect(sdp).toContain("a=rtcp-fb:8 nack\r\n");
    expect(h.last()).toMatchObject({ status: avStatus.connecting, profile: "720p30" });
  });

  it("leaves the element audible when robot audio was asked for", async () => {
    const h = createSessionHarness({ robotMicrophoneRequested: true });
    h.capabilities();
    await h.grantSession();
    expect(h.video.muted).toBe(false);
  });

  it.each([
    ["a profile that is not wanted", { profile: "1080p30" }],
    ["another robot", { tessirod_id: "TSD-0001" }],
    ["another protocol", { protocol: "webrtc-av-v1" }],
    ["a session id that is no text", { session_id: 12 }],
  ])("ignores a session for %s without a reply", async (_name, change) => {
    const h = createSessionHarness();
    h.capabilities();
    h.socket.takeSent();
    h.socket.receive("video:session", {
      tessirod_id: testRobot,
      protocol: "webrtc-av-v2",
      profile: "720p30",
      session_id: "s1",
      ...change,
    });
    await flushPromises();
    expect(h.fake.peers).toHaveLength(0);
    expect(h.socket.takeSent()).toEqual([]);
  });

  it("ignores a session while the gate is closed", async () => {
    const h = createSessionHarness();
    h.capabilities();
    h.gate.open = false;
    expect(await h.grantSession()).toBeUndefined();
  });

  it("answers a session in stand-by with a bare standby close", async () => {
    const h = createSessionHarness();
    h.capabilities();
    h.session.setPaused(true);
    h.socket.takeSent();
    expect(await h.grantSession("late")).toBeUndefined();
    expect(h.socket.takeSent()).toEqual([
      { event: "video:close", args: [{ session_id: "late", reason: "standby" }] },
    ]);
  });

  it.each([
    ["no H.264", { video: [vp8Codec] }, avStatus.h264Unavailable],
    ["no PCMA", { audio: [opusCodec] }, avStatus.pcmaUnavailable],
    [
      "stereo PCMA only",
      { audio: [{ mimeType: "audio/PCMA", clockRate: 8000, channels: 2 }] },
      avStatus.pcmaUnavailable,
    ],
  ])("fails the setup with %s", async (_name, codecs, status) => {
    const h = createSessionHarness();
    Object.assign(h.fake.codecs, codecs);
    h.capabilities();
    h.socket.takeSent();
    expectConsole("error", "[P4 AV] peer setup failed");
    const pc = await h.grantSession();
    expect(h.socket.takeSent("video:close")[0]?.args[0]).toMatchObject({
      session_id: "s1",
      reason: "setup_failed",
    });
    expect(h.last().status).toBe(status);
    expect(pc?.closed).toBe(true);
    expect(h.fake.contexts.every((c) => c.closed)).toBe(true);
  });

  it("fails a session that arrives anyway on an engine without a peer connection", async () => {
    const h = createSessionHarness({ webrtc: false });
    h.capabilities();
    expectConsole("error", "[P4 AV] peer setup failed");
    await h.grantSession();
    expect(h.socket.takeSent("video:close")[0]?.args[0]).toMatchObject({ reason: "setup_failed" });
    expect(h.last().status).toBe(avStatus.webrtcUnavailable);
  });

  it("replaces a running session by a new one, closing the old locally", async () => {
    const h = createSessionHarness();
    const first = await h.connect("s1");
    h.session.resume();
    const second = await h.grantSession("s2");
    expect(first.closed).toBe(true);
    expect(second?.closed).toBe(false);
    expect(h.socket.takeSent("video:close")).toEqual([]);
  });
});

describe("candidates", () => {
  const line = (i: number) => `a=candidate:${i} 1 udp 2122260223 127.0.0.1 ${5000 + i} typ host`;

  it("holds 32 candidates until the answer, then adds them in order", async () => {
    const h = createSessionHarness();
    h.capabilities();
    const pc = (await h.grantSession())!;
    for (let i = 0; i < 32; i += 1) {
      h.socket.receive("video:signal", { session_id: "s1", type: "candidate", sdp: line(i) });
    }
    expect(pc.candidates).toEqual([]);
    await h.answer(pc);
    expect(pc.candidates).toHaveLength(32);
    expect(pc.candidates[0]).toEqual({ candidate: line(0).slice(2), sdpMLineIndex: 0 });
    expect(pc.candidates[31]?.candidate).toBe(line(31).slice(2));
    h.socket.receive("video:signal", {
      session_id: "s1",
      type: "candidate",
      sdp: "end-of-candidates",
    });
    await flushPromises();
    expect(pc.candidates.at(-1)).toEqual({ candidate: "" });
  });

  it("closes on the 33rd candidate before the answer", async () => {
    const h = createSessionHarness();
    h.capabilities();
    const pc = (await h.grantSession())!;
    h.socket.takeSent();
    for (let i = 0; i < 33; i += 1) {
      h.socket.receive("video:signal", { session_id: "s1", type: "candidate", sdp: line(i) });
    }
    expect(h.socket.takeSent("video:close")[0]?.args[0]).toMatchObject({
      session_id: "s1",
      reason: "candidate_limit",
    });
    expect(pc.closed).toBe(true);
    expect(h.last().status).toBe(avStatus.disconnected);
  });

  it("holds candidates that arrive while the answer is being taken", async () => {
    const h = createSessionHarness();
    h.capabilities();
    const pc = (await h.grantSession())!;
    h.socket.receive("video:signal", { session_id: "s1", type: "candidate", sdp: line(1) });
    h.socket.receive("video:signal", { session_id: "s1", type: "answer", sdp: "v=0\r\n" });
    h.socket.receive("video:signal", { session_id: "s1", type: "candidate", sdp: line(2) });
    expect(pc.candidates).toEqual([]);
    pc.settleAnswer();
    await flushPromises();
    expect(pc.candidates.map((c) => c.candidate)).toEqual([line(1).slice(2), line(2).slice(2)]);
  });

  it("only warns about a refused candidate", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    h.fake.behaviour.rejectCandidates = ["bad"];
    expectConsole("warn", "[P4 AV] ICE candidate rejected");
    h.socket.receive("video:signal", { session_id: "s1", type: "candidate", sdp: "bad" });
    await flushPromises();
    expect(pc.closed).toBe(false);
  });

  it("ignores candidates of another session and of no session", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    h.socket.receive("video:signal", { session_id: "s0", type: "candidate", sdp: line(1) });
    h.socket.receive("video:signal", { session_id: "s1", type: "candidate", sdp: 4 });
    await flushPromises();
    expect(pc.candidates).toEqual([]);
  });

  it("sends local candidates and the end of gathering, and nothing once closed", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    pc.fireCandidate("candidate:1 1 udp 1 127.0.0.1 5000 typ host");
    pc.fireCandidate(null);
    expect(h.socket.takeSent("video:signal").map((s) => s.args[0])).toEqual([
      { session_id: "s1", type: "candidate", sdp: "candidate:1 1 udp 1 127.0.0.1 5000 typ host" },
      { session_id: "s1", type: "candidate", sdp: "end-of-candidates" },
    ]);
    h.session.close();
    pc.fireCandidate("candidate:2 1 udp 1 127.0.0.1 5001 typ host");
    expect(h.socket.takeSent("video:signal")).toEqual([]);
  });
});

describe("answers", () => {
  it("takes an answer only while the page's offer is pending", async () => {
    const h = createSessionHarness();
    h.capabilities();
    const pc = (await h.grantSession())!;
    pc.signalingState = "stable";
    h.socket.receive("video:signal", { session_id: "s1", type: "answer", sdp: "v=0\r\n" });
    pc.settleAnswer();
    await flushPromises();
    expect(pc.remoteDescription).toBeNull();
    pc.signalingState = "have-local-offer";
    await h.answer(pc);
    expect(pc.remoteDescription).toEqual({ type: "answer", sdp: "v=0\r\n" });
  });

  it("ignores an answer for another session and signals of other types", async () => {
    const h = createSessionHarness();
    h.capabilities();
    const pc = (await h.grantSession())!;
    await h.answer(pc, "s0");
    h.socket.receive("video:signal", { session_id: "s1", type: "offer", sdp: "v=0\r\n" });
    pc.settleAnswer();
    await flushPromises();
    expect(pc.remoteDescription).toBeNull();
  });

  it.each([
    ["the engine refuses it", { answerError: new Error("bad answer") }, "v=0\r\n"],
    ["it carries no description", {}, null],
  ])("closes when %s", async (_name, behaviour, sdp) => {
    const h = createSessionHarness();
    Object.assign(h.fake.behaviour, behaviour);
    h.capabilities();
    const pc = (await h.grantSession())!;
    h.socket.takeSent();
    expectConsole("error", "[P4 AV] answer failed");
    h.socket.receive("video:signal", { session_id: "s1", type: "answer", sdp });
    pc.settleAnswer();
    await flushPromises();
    expect(h.socket.takeSent("video:close")[0]?.args[0]).toMatchObject({ reason: "answer_failed" });
    expect(h.last().status).toBe(avStatus.disconnected);
  });
});

describe("peer connection states", () => {
  it("follows the connection into speaker readiness", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    pc.setConnectionState("connected");
    expect(h.last().speakerReady).toBe(true);
    pc.setConnectionState("disconnected");
    expect(h.last().speakerReady).toBe(false);
  });

  it.each([
    ["failed", "rtc_failed"],
    ["closed", "rtc_closed"],
  ] as const)("closes on %s with %s", async (state, reason) => {
    const h = createSessionHarness();
    const pc = await h.connect();
    pc.iceConnectionState = "failed";
    pc.setConnectionState(state);
    expect(h.socket.takeSent("video:close")[0]?.args[0]).toEqual({
      session_id: "s1",
      reason,
      rtc_state: state,
      ice_state: "failed",
    });
    expect(h.last().status).toBe(avStatus.iceLost);
  });

  it("warns with the states when ICE fails", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    expectConsole("warn", /ICE failed; check TURN.*"reports":1/);
    pc.setIceState("failed");
    await flushPromises();
  });
});

describe("robot peer states", () => {
  /** A session on 720p30 that connected, then a session on 1080p30 when only that was offered. */
  async function onBiggerProfile(h: ReturnType<typeof createSessionHarness>) {
    await h.connect("s1");
    h.socket.receive("video:state", { session_id: "s1", state: "connected" });
    h.socket.receive("video:close", { session_id: "s1" });
    h.capabilities(["1080p30"]);
    expect(opened(h)).toEqual([{ protocol: "webrtc-av-v2", profile: "1080p30" }]);
    const pc = (await h.grantSession("s2", "1080p30"))!;
    await h.answer(pc, "s2");
    h.capabilities(["720p30", "1080p30"]);
    h.socket.takeSent();
  }

  it("falls back to the profile that worked when another fails", async () => {
    const h = createSessionHarness();
    await onBiggerProfile(h);
    h.socket.receive("video:state", { session_id: "s2", state: "failed: encoder" });
    expect(h.socket.takeSent().map((s) => [s.event, s.args[0]])).toEqual([
      [
        "video:close",
        { session_id: "s2", reason: "device_failed", rtc_state: "new", ice_state: "new" },
      ],
      ["video:open", { protocol: "webrtc-av-v2", profile: "720p30" }],
    ]);
    expect(h.last()).toMatchObject({
      profile: "720p30",
      profileError: "1080p30 unavailable: failed: encoder",
      status: avStatus.reconnecting,
    });
    const pc = await h.grantSession("s3", "720p30");
    expect(pc?.closed).toBe(false);
    expect(h.last().profileError).toBe("1080p30 unavailable: failed: encoder");
  });

  it("stays closed with the error when the working profile is gone", async () => {
    const h = createSessionHarness();
    await onBiggerProfile(h);
    h.capabilities(["1080p30"]);
    h.socket.receive("video:state", { session_id: "s2", state: "failed" });
    expect(opened(h)).toEqual([]);
    expect(h.last()).toMatchObject({
      status: "Media disconnected: failed",
      profileError: "1080p30 unavailable: failed",
    });
  });

  it("does not fall back to the profile that failed", async () => {
    const h = createSessionHarness();
    await h.connect();
    h.socket.receive("video:state", { session_id: "s1", state: "connected" });
    h.socket.receive("video:state", { session_id: "s1", state: "failed-late" });
    expect(opened(h)).toEqual([]);
    expect(h.last().status).toBe("Media disconnected: failed-late");
  });

  it("clears the profile error only on a closed robot peer", async () => {
    const h = createSessionHarness();
    await h.connect("s1");
    h.socket.receive("video:state", { session_id: "s1", state: "failed" });
    h.session.resume();
    await h.grantSession("s2");
    expect(h.last().profileError).toBe("720p30 unavailable: failed");
    h.socket.receive("video:state", { session_id: "s2", state: "closed" });
    expect(h.last()).toMatchObject({ status: avStatus.disconnected, profileError: null });
  });

  it.each(["connecting", "", 3])(
    "ignores the state %j and states of other sessions",
    async (state) => {
      const h = createSessionHarness();
      const pc = await h.connect();
      h.socket.receive("video:state", { session_id: "s1", state });
      h.socket.receive("video:state", { session_id: "s0", state: "failed" });
      expect(pc.closed).toBe(false);
    },
  );
});

describe("hub events", () => {
  it.each([
    ["the hub closes the session", "video:close", { session_id: "s1" }, avStatus.disconnected],
    ["the socket drops", "disconnect", "transport close", avStatus.reconnecting],
  ])("closes without a notice when %s", async (_name, event, payload, status) => {
    const h = createSessionHarness();
    const pc = await h.connect();
    h.socket.receive(event, payload);
    expect(pc.closed).toBe(true);
    expect(h.socket.takeSent("video:close")).toEqual([]);
    expect(h.last().status).toBe(status);
  });

  it("ignores the hub's close of another session", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    h.socket.receive("video:close", { session_id: "s0" });
    expect(pc.closed).toBe(false);
  });

  it.each([
    [{ reason: "robot busy" }, "Media disconnected: robot busy"],
    [{}, "Media disconnected: signaling error"],
    [{ reason: "" }, "Media disconnected: signaling error"],
  ])("shows the hub's error %j and may ask again", (payload, status) => {
    const h = createSessionHarness();
    h.capabilities();
    opened(h);
    h.socket.receive("video:error", payload);
    expect(h.last().status).toBe(status);
    h.session.resume();
    expect(opened(h)).toHaveLength(1);
  });
});

describe("resume and stand-by", () => {
  it("asks again after a close, with the status Reconnecting", async () => {
    const h = createSessionHarness();
    await h.connect();
    h.session.close();
    h.session.resume();
    expect(opened(h)).toEqual([{ protocol: "webrtc-av-v2", profile: "720p30" }]);
    expect(h.last().status).toBe(avStatus.reconnecting);
  });

  it("keeps the audio verdict of the capabilities on resume", () => {
    const h = createSessionHarness();
    h.capabilities(["720p30"], { ...usableAudio, supported: false });
    h.session.resume();
    expect(opened(h)).toEqual([]);
    expect(h.last().status).toBe(avStatus.speakerUnavailable);
  });

  it.each([
    ["before any capabilities", (h: ReturnType<typeof createSessionHarness>) => h],
    [
      "with the gate closed",
      (h: ReturnType<typeof createSessionHarness>) => {
        h.capabilities();
        h.socket.receive("video:error", {});
        h.gate.open = false;
      },
    ],
    [
      "in stand-by",
      (h: ReturnType<typeof createSessionHarness>) => {
        h.capabilities();
        h.session.setPaused(true);
        h.socket.receive("video:error", {});
      },
    ],
  ])("does not ask %s", (_name, arrange) => {
    const h = createSessionHarness();
    arrange(h);
    h.socket.takeSent();
    h.session.resume();
    expect(opened(h)).toEqual([]);
  });

  it("closes with standby when paused and asks again when resumed", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    h.session.setPaused(true);
    expect(pc.closed).toBe(true);
    expect(h.socket.takeSent("video:close")[0]?.args[0]).toMatchObject({ reason: "standby" });
    h.session.setPaused(false);
    expect(opened(h)).toHaveLength(1);
  });
});

describe("hub input past its limits", () => {
  const candidate = (length: number) =>
    `a=candidate:1 1 udp 1 127.0.0.1 5000 typ host ${"x".repeat(length - 46)}`;
  const description = (length: number) => "v=0\r\n".padEnd(length, "a");

  beforeEach(() => forgetLimitReports());

  it("takes a candidate line at its limit and ignores one past it, with one report", async () => {
    const h = createSessionHarness();
    h.capabilities();
    const pc = (await h.grantSession())!;
    expectConsole("warn", "robot ICE candidate");
    const atLimit = candidate(maxCandidateLength);
    expect(atLimit).toHaveLength(maxCandidateLength);
    h.socket.receive("video:signal", { session_id: "s1", type: "candidate", sdp: atLimit });
    for (let i = 0; i < 40; i += 1) {
      h.socket.receive("video:signal", {
        session_id: "s1",
        type: "candidate",
        sdp: candidate(maxCandidateLength + 1),
      });
    }
    await h.answer(pc);
    expect(pc.closed).toBe(false);
    expect(pc.candidates.map((c) => c.candidate)).toEqual([atLimit.slice(2)]);
  });

  it.each([
    ["at its limit", maxDescriptionLength, true],
    ["one past it", maxDescriptionLength + 1, false],
  ])("takes an answer %s: %s", async (_name, length, taken) => {
    const h = createSessionHarness();
    h.capabilities();
    const pc = (await h.grantSession())!;
    h.socket.takeSent();
    const sdp = description(length);
    expect(sdp).toHaveLength(length);
    if (!taken) {
      expectConsole("warn", "robot session description");
      expectConsole("error", "[P4 AV] answer failed");
    }
    h.socket.receive("video:signal", { session_id: "s1", type: "answer", sdp });
    pc.settleAnswer();
    await flushPromises();
    expect(pc.remoteDescription !== null).toBe(taken);
    expect(h.socket.takeSent("video:close").map((s) => s.args[0])).toEqual(
      taken ? [] : [expect.objectContaining({ reason: "answer_failed" })],
    );
  });

  it("ignores a session whose id is past its limit", async () => {
    const h = createSessionHarness();
    h.capabilities();
    expectConsole("warn", "media session id");
    expect(await h.grantSession("s".repeat(maxSessionIdLength + 1))).toBeUndefined();
    expect(await h.grantSession("s".repeat(maxSessionIdLength))).toBeDefined();
  });

  it.each([
    ["an error's reason", "video:error", (text: string) => ({ reason: text })],
    [
      "a robot peer's failure",
      "video:state",
      (text: string) => ({ session_id: "s1", state: `failed ${text}` }),
    ],
  ])("shows %s of a megabyte cut, once reported", async (_name, event, payload) => {
    const h = createSessionHarness();
    await h.connect();
    expectConsole("warn", "robot media text");
    h.socket.receive(event, payload("e".repeat(1 << 20)));
    const status = h.last().status;
    expect(status.startsWith(avStatus.disconnected)).toBe(true);
    expect(status.length).toBeLessThanOrEqual(
      avStatus.disconnected.length + 2 + maxMediaTextLength,
    );
    expect(status.endsWith(cutMark)).toBe(true);
  });
});
