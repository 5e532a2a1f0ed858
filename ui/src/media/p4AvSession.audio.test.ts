import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { expectConsole } from "../../test/console";
import { avStatus } from "./protocol";
import { createSessionHarness, flushPromises } from "./testSupport";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

function float32(value: number): ArrayBuffer {
  const buffer = new ArrayBuffer(4);
  new DataView(buffer).setFloat32(0, value, true);
  return buffer;
}

/** Lets the playback timer fire and the play promise settle. */
async function settlePlayback(ms = 80): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await flushPromises();
}

describe("tracks and playback", () => {
  it("shows the video and starts the muted element 80 ms after the last track", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    const video = pc.fireTrack("video");
    expect(h.last()).toMatchObject({ video: true, status: avStatus.videoConnected });
    await vi.advanceTimersByTimeAsync(60);
    const audio = pc.fireTrack("audio");
    pc.fireTrack("data");
    expect(h.last()).toMatchObject({ robotAudio: true, status: avStatus.microphoneMuted });
    await vi.advanceTimersByTimeAsync(79);
    expect(h.video.plays).toBe(0);
    await settlePlayback(1);
    expect(h.video.plays).toBe(1);
    expect(h.fake.streams[0]?.tracks).toEqual([video, audio]);
    expect(h.last().robotMicrophoneEnabled).toBe(false);
  });

  it("adds a track that arrives twice once", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    const track = pc.fireTrack("video");
    pc.ontrack?.({ track });
    expect(h.fake.streams[0]?.tracks).toEqual([track]);
  });

  it.each([
    ["asked, plays", true, [], 1, true, avStatus.robotAudioConnected],
    ["asked, aborted once", true, ["abort"], 2, true, avStatus.robotAudioConnected],
    ["asked, aborted twice", true, ["abort", "abort"], 2, false, avStatus.robotAudioBlocked],
    ["asked, not allowed", true, ["denied"], 1, false, avStatus.robotAudioBlocked],
    ["not asked, plays", false, [], 1, false, avStatus.microphoneMuted],
    ["not asked, aborted twice", false, ["abort", "abort"], 2, false, avStatus.videoPlaybackFailed],
    ["not asked, refused", false, ["denied"], 1, false, avStatus.videoPlaybackFailed],
  ] as const)("robot audio %s", async (_name, asked, outcomes, plays, enabled, status) => {
    const h = createSessionHarness({ robotMicrophoneRequested: asked });
    const pc = await h.connect();
    h.video.outcomes.push(...outcomes);
    if (!asked && plays > 0 && outcomes.length > 0) {
      expectConsole("warn", "[P4 AV] video playback failed");
    }
    pc.fireTrack("audio");
    await settlePlayback();
    await settlePlayback(100);
    expect(h.video.plays).toBe(plays);
    expect(h.last()).toMatchObject({ robotMicrophoneEnabled: enabled, status });
    // A blocked start mutes; a failed muted start keeps the element as it was.
    expect(h.video.muted).toBe(!enabled);
  });

  it("does not play for a session that closed before the timer", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    pc.fireTrack("video");
    h.session.close();
    await settlePlayback();
    expect(h.video.plays).toBe(0);
  });
});

describe("robot audio on request", () => {
  it("is unavailable without a robot audio track", async () => {
    const h = createSessionHarness();
    await h.connect();
    await expect(h.session.enableRobotAudio()).resolves.toBe(false);
    expect(h.last().status).toBe(avStatus.robotAudioUnavailable);
    expect(h.video.muted).toBe(true);
  });

  it("unmutes and reports the robot's audio as connected", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    pc.fireTrack("audio");
    await expect(h.session.enableRobotAudio()).resolves.toBe(true);
    expect(h.video.muted).toBe(false);
    expect(h.last()).toMatchObject({
      robotMicrophoneEnabled: true,
      status: avStatus.robotAudioConnected,
    });
    h.session.disableRobotAudio();
    expect(h.video.muted).toBe(true);
    expect(h.last()).toMatchObject({
      robotMicrophoneEnabled: false,
      status: avStatus.microphoneMuted,
    });
  });

  it("blocks when the engine refuses audible playback", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    pc.fireTrack("audio");
    h.video.outcomes.push("denied");
    await expect(h.session.enableRobotAudio()).resolves.toBe(false);
    expect(h.video.muted).toBe(true);
    expect(h.last().status).toBe(avStatus.robotAudioBlocked);
  });

  it("answers false when the request is withdrawn while playback starts", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    pc.fireTrack("audio");
    h.video.outcomes.push("pending");
    const enabling = h.session.enableRobotAudio();
    h.session.disableRobotAudio();
    h.video.release();
    await expect(enabling).resolves.toBe(false);
    expect(h.last()).toMatchObject({
      robotMicrophoneEnabled: false,
      status: avStatus.microphoneMuted,
    });
  });

  it("keeps the request for the next session when the session closes meanwhile", async () => {
    const h = createSessionHarness();
    const pc = await h.connect("s1");
    pc.fireTrack("audio");
    h.video.outcomes.push("pending");
    const enabling = h.session.enableRobotAudio();
    h.session.close();
    h.video.release();
    await expect(enabling).resolves.toBe(true);
    expect(h.last().robotMicrophoneEnabled).toBe(false);
    h.session.resume();
    await h.grantSession("s2");
    expect(h.video.muted).toBe(false);
  });

  it("says unavailable when muting a robot without audio", () => {
    const h = createSessionHarness();
    h.session.disableRobotAudio();
    expect(h.last().status).toBe(avStatus.robotAudioUnavailable);
  });
});

describe("sounds to the robot speaker", () => {
  const url = "/assets/sound/wap1.wav";

  it("has the speaker's audio running once connected, before any sound is played", async () => {
    const h = createSessionHarness();
    await h.connect();
    const context = h.fake.contexts[0]!;
    expect(context.resumed).toBeGreaterThan(0);
    expect(context.state).toBe("running");
    expect(context.sources).toEqual([]);
  });

  it("plays a fetched sound once through the master gain", async () => {
    const h = createSessionHarness();
    await h.connect();
    h.fake.files.set(url, new ArrayBuffer(16));
    await h.session.playSound(url);
    const context = h.fake.contexts[0]!;
    const source = context.sources[0]!;
    expect(context.state).toBe("running");
    expect(source.started).toBe(true);
    expect(source.connected).toBe(1);
    expect(h.last().sound).toBe(true);
    source.end();
    expect(h.last().sound).toBe(false);
  });

  it("stops the playing sound when another starts or on request", async () => {
    const h = createSessionHarness();
    await h.connect();
    h.fake.files.set(url, new ArrayBuffer(16));
    await h.session.playSound(url);
    await h.session.playSound(url);
    const [first, second] = h.fake.contexts[0]!.sources;
    expect(first?.stopped).toBe(true);
    expect(first?.disconnected).toBe(1);
    first?.end();
    expect(h.last().sound).toBe(true);
    h.session.stopSound();
    expect(second?.stopped).toBe(true);
    expect(h.last().sound).toBe(false);
  });

  it.each([
    ["without a session", false, true, null],
    ["for a missing file", true, false, null],
    ["for an undecodable file", true, true, new Error("garbage")],
  ])("says the speaker is unavailable %s", async (_name, connected, present, decodeError) => {
    const h = createSessionHarness();
    if (connected) await h.connect();
    if (present) h.fake.files.set(url, new ArrayBuffer(16));
    if (decodeError !== null) h.fake.contexts[0]!.decodeError = decodeError;
    await h.session.playSound(url);
    expect(h.last()).toMatchObject({ sound: false, status: avStatus.speakerUnavailable });
  });

  it("plays nothing when the session closes while the sound loads", async () => {
    const h = createSessionHarness();
    await h.connect();
    h.fake.files.set(url, new ArrayBuffer(16));
    const playing = h.session.playSound(url);
    h.session.close();
    await playing;
    expect(h.fake.contexts[0]?.sources).toEqual([]);
    expect(h.last().sound).toBe(false);
  });
});

describe("speaker volume", () => {
  it("sends only the last of quick moves, 90 ms after it", async () => {
    const h = createSessionHarness();
    await h.connect();
    for (const percent of [30, 40, 50]) {
      h.session.setVolume(percent);
      await vi.advanceTimersByTimeAsync(30);
    }
    expect(h.socket.takeSent("audio:volume")).toEqual([]);
    expect(h.last().requestedVolume).toBe(50);
    await vi.advanceTimersByTimeAsync(59);
    expect(h.socket.takeSent("audio:volume")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.socket.takeSent("audio:volume")).toEqual([
      { event: "audio:volume", args: [{ session_id: "s1", percent: 50 }] },
    ]);
  });

  it.each([
    ["no confirmation ever", null, 20],
    ["a confirmation before", 35, 35],
  ])("falls back after 1,500 ms without an answer, to %s", async (_name, confirmed, fallback) => {
    const h = createSessionHarness();
    await h.connect();
    if (confirmed !== null) h.session.confirmTelemetryVolume(confirmed);
    h.session.setVolume(80);
    await vi.advanceTimersByTimeAsync(90 + 1_499);
    expect(h.last().requestedVolume).toBe(80);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.last()).toMatchObject({
      requestedVolume: fallback,
      volume: confirmed,
      status: avStatus.volumeNotConfirmed,
    });
  });

  it.each([
    ["the asked volume", { success: true, percent: 60 }, 60, 60, null, false],
    ["an older volume", { success: true, percent: 40 }, 40, 60, null, true],
    [
      "a refusal with a reason",
      { success: false, reason: "amp off" },
      25,
      25,
      "Robot speaker unavailable: amp off",
      false,
    ],
    ["a refusal without a reason", { success: false }, 25, 25, avStatus.speakerUnavailable, false],
    ["a success without a percent", { success: true }, 25, 25, avStatus.speakerUnavailable, false],
    [
      "a fractional percent",
      { success: true, percent: 60.5 },
      25,
      25,
      avStatus.speakerUnavailable,
      false,
    ],
  ])("takes an answer with %s", async (_name, answer, volume, requested, status, stillPending) => {
    const h = createSessionHarness();
    await h.connect();
    h.session.confirmTelemetryVolume(25);
    h.session.setVolume(60);
    await vi.advanceTimersByTimeAsync(90);
    const before = h.last().status;
    h.socket.receive("audio:volume_state", { session_id: "s1", ...answer });
    expect(h.last()).toMatchObject({ volume, requestedVolume: requested });
    expect(h.last().status).toBe(status ?? before);
    // A settled request leaves no fallback behind; an older answer does.
    await vi.advanceTimersByTimeAsync(1_500);
    expect(h.last().status === avStatus.volumeNotConfirmed).toBe(stillPending);
  });

  it("ignores the answer for another session", async () => {
    const h = createSessionHarness();
    await h.connect();
    h.socket.receive("audio:volume_state", { session_id: "s0", success: true, percent: 70 });
    expect(h.last().volume).toBeNull();
  });

  it.each([
    ["nothing pending", false, 45, 45],
    ["the asked value", true, 60, 60],
    ["another value while pending", true, 45, null],
  ])("confirms the volume from telemetry with %s", async (_name, pending, reported, volume) => {
    const h = createSessionHarness();
    await h.connect();
    if (pending) h.session.setVolume(60);
    h.session.confirmTelemetryVolume(reported);
    expect(h.last().volume).toBe(volume);
  });

  it.each([-1, 101, 12.5, Number.NaN])("ignores the volume %s", async (percent) => {
    const h = createSessionHarness();
    await h.connect();
    h.session.setVolume(percent);
    h.session.confirmTelemetryVolume(percent);
    expect(h.last()).toMatchObject({ requestedVolume: 20, volume: null });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("asks for nothing without a session", async () => {
    const h = createSessionHarness();
    h.session.setVolume(50);
    h.session.confirmTelemetryVolume(50);
    await vi.advanceTimersByTimeAsync(200);
    expect(h.socket.takeSent("audio:volume")).toEqual([]);
    expect(h.states).toEqual([]);
  });
});

describe("current readings", () => {
  it("shows the robot's current and forgets it after silence or a close", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    const channel = pc.openChannel("current_a");
    channel.deliver(float32(1.5));
    expect(h.last().currentA).toBe(1.5);
    channel.deliver(new ArrayBuffer(8));
    expect(h.last().currentA).toBe(1.5);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.last().currentA).toBeNull();
    channel.deliver(float32(0.75));
    expect(h.last().currentA).toBe(0.75);
    h.session.close();
    expect(h.last().currentA).toBeNull();
    channel.deliver(float32(2));
    expect(h.last().currentA).toBeNull();
  });

  it("tells the screen of a changed reading only, not of each repeat", async () => {
    const h = createSessionHarness();
    const pc = await h.connect();
    const channel = pc.openChannel("current_a");
    const before = h.states.length;
    for (let i = 0; i < 5; i += 1) channel.deliver(float32(0.5));
    expect(h.states.length).toBe(before + 1);
    channel.deliver(float32(0.25));
    expect(h.states.length).toBe(before + 2);
    expect(h.last().currentA).toBe(0.25);
  });
});
