// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { RtcEvent } from "../../bridge";
import { toBase64 } from "./base64";
import { createPeerConnectionClass, createReceiverCapabilities } from "./peerConnection";
import { codecOfAccessUnit } from "./videoSink";
import type { AudioSink, NativeRtc, VideoSink } from "./types";

interface Call {
  name: string;
  args: Record<string, unknown>;
}

/**
 * A native plug-in that records commands and answers each one only when the
 * test says so, so the order in which the adapter issues them is visible.
 */
function fakeNative() {
  const calls: Call[] = [];
  let nextId = 7;
  const pending: { call: Call; resolve: (value: unknown) => void }[] = [];
  const handlers = new Set<(event: RtcEvent) => void>();
  const unlisten = vi.fn();
  const native: NativeRtc = {
    command: <T>(name: string, args: Record<string, unknown>) =>
      new Promise<T>((resolve) => {
        const call = { name, args };
        calls.push(call);
        pending.push({ call, resolve: resolve as (value: unknown) => void });
      }),
    listen: (h) => {
      handlers.add(h);
      return () => {
        unlisten();
        handlers.delete(h);
      };
    },
  };
  const answers: Record<string, (call: Call) => unknown> = {
    create: () => nextId++,
    add_transceiver: (call) => (call.args.kind === "video" ? 0 : 1),
    create_data_channel: () => ({ channel: 3 }),
    create_offer: () => ({ type: "offer", sdp: "v=0\r\n" }),
    get_stats: () => [{ id: "t1", type: "transport" }],
  };
  return {
    native,
    calls,
    pending,
    unlisten,
    names: () => calls.map((c) => c.name),
    emit: (event: RtcEvent) => {
      for (const h of [...handlers]) h(event);
    },
    /** Answers every command issued so far, and those they lead to. */
    async settle() {
      for (let round = 0; round < 20; round += 1) {
        for (const { call, resolve } of pending.splice(0)) resolve(answers[call.name]?.(call));
        // Each answer runs through a few promise steps before the next
        // command goes out; microtasks alone carry them, no timers.
        for (let tick = 0; tick < 10; tick += 1) await Promise.resolve();
      }
    },
  };
}

function fakeSinks() {
  const video: (VideoSink & { pushed: unknown[][] })[] = [];
  const audio: (AudioSink & { pushed: Uint8Array[] })[] = [];
  return {
    video,
    audio,
    sinks: {
      video: () => {
        const pushed: unknown[][] = [];
        const sink = {
          // Cloning, as the live publisher does, gives a track of its own.
          track: { kind: "video", clone: () => ({ kind: "video" }) } as unknown as MediaStreamTrack,
          pushed,
          push: (bytes: Uint8Array, key: boolean, ts: number) => pushed.push([[...bytes], key, ts]),
          stop: vi.fn(),
        };
        video.push(sink);
        return sink;
      },
      audio: () => {
        const pushed: Uint8Array[] = [];
        const sink = {
          track: { kind: "audio" } as MediaStreamTrack,
          pushed,
          push: (bytes: Uint8Array) => pushed.push(bytes),
          stop: vi.fn(),
        };
        audio.push(sink);
        return sink;
      },
    },
  };
}

function setup() {
  const fake = fakeNative();
  const media = fakeSinks();
  const sent: Uint8Array[] = [];
  const stopSource = vi.fn();
  const source = vi.fn((_track: MediaStreamTrack, send: (alaw: Uint8Array) => void) => {
    send(Uint8Array.from([0xd5, 0xd5]));
    return stopSource;
  });
  const ShellPeerConnection = createPeerConnectionClass(fake.native, media.sinks, source);
  const pc = new ShellPeerConnection({ iceServers: [{ urls: "stun:127.0.0.1:1" }] });
  return { fake, media, pc, source, stopSource, sent };
}

describe("the peer connection stand-in", () => {
  it("issues the page's commands in the page's order, after the connection exists", async () => {
    const { fake, pc } = setup();
    pc.createDataChannel("telemetry", { ordered: false, maxRetransmits: 0 });
    pc.addTransceiver("video", { direction: "recvonly" });
    pc.addTransceiver("audio", { direction: "sendrecv" });
    const offer = pc.createOffer();
    // Nothing but the creation goes out before the shell names the connection.
    expect(fake.names()).toEqual(["create"]);
    await fake.settle();
    await expect(offer).resolves.toEqual({ type: "offer", sdp: "v=0\r\n" });
    expect(fake.names()).toEqual([
      "create",
      "create_data_channel",
      "add_transceiver",
      "add_transceiver",
      "create_offer",
    ]);
    expect(fake.calls.slice(1).every((c) => c.args.pc === 7)).toBe(true);
    expect(fake.calls[0]?.args).toEqual({
      iceServers: [{ urls: "stun:127.0.0.1:1" }],
      loopbackOnly: false,
    });
    expect(fake.calls[1]?.args).toMatchObject({ ordered: false, maxRetransmits: 0 });
    expect(fake.calls.slice(2, 4).map((c) => [c.args.kind, c.args.direction])).toEqual([
      ["video", "recvonly"],
      ["audio", "sendrecv"],
    ]);
  });

  it("keeps events that arrive before its id is known and drops other connections' events", async () => {
    const { fake, pc } = setup();
    const states: string[] = [];
    pc.onconnectionstatechange = () => states.push(pc.connectionState);
    fake.emit({ pc: 7, type: "state", connectionState: "connecting" });
    fake.emit({ pc: 8, type: "state", connectionState: "failed" });
    expect(states).toEqual([]);
    await fake.settle();
    fake.emit({
      pc: 7,
      type: "state",
      connectionState: "connected",
      iceConnectionState: "connected",
    });
    fake.emit({ pc: 8, type: "state", connectionState: "closed" });
    // A repeated state is no change and fires nothing.
    fake.emit({ pc: 7, type: "state", connectionState: "connected" });
    expect(states).toEqual(["connecting", "connected"]);
    expect(pc.iceConnectionState).toBe("connected");
  });

  it("passes candidates both ways, with the end of candidates as null", async () => {
    const { fake, pc } = setup();
    const seen: (RTCIceCandidateInit | null)[] = [];
    pc.onicecandidate = (e) => seen.push((e as RTCPeerConnectionIceEvent).candidate);
    await fake.settle();
    fake.emit({
      pc: 7,
      type: "icecandidate",
      candidate: "candidate:1 1 UDP 1 127.0.0.1 5000 typ host",
      sdpMLineIndex: 1,
    });
    fake.emit({ pc: 7, type: "icecandidate", candidate: null });
    expect(seen).toEqual([
      { candidate: "candidate:1 1 UDP 1 127.0.0.1 5000 typ host", sdpMLineIndex: 1, sdpMid: null },
      null,
    ]);
    const added = pc.addIceCandidate({
      candidate: "candidate:2 1 UDP 1 127.0.0.1 6000 typ host",
      sdpMLineIndex: 0,
    });
    await fake.settle();
    await added;
    expect(fake.calls.at(-1)).toEqual({
      name: "add_ice_candidate",
      args: { pc: 7, candidate: "candidate:2 1 UDP 1 127.0.0.1 6000 typ host", sdpMLineIndex: 0 },
    });
  });

  it("turns a track event into the sink's track and routes media to the transceiver's sink", async () => {
    const { fake, media, pc } = setup();
    const tracks: string[] = [];
    pc.ontrack = (e) => tracks.push((e as RTCTrackEvent).track.kind);
    const video = pc.addTransceiver("video", { direction: "recvonly" });
    pc.addTransceiver("audio", { direction: "sendrecv" });
    await fake.settle();
    fake.emit({ pc: 7, type: "track", transceiver: 1 });
    fake.emit({ pc: 7, type: "track", transceiver: 0 });
    // A second track event for the same transceiver makes no second track.
    fake.emit({ pc: 7, type: "track", transceiver: 0 });
    await fake.settle();
    expect(tracks).toEqual(["audio", "video"]);
    expect(video.receiver.track).toBe(media.video[0]?.track);

    fake.emit({
      pc: 7,
      type: "video",
      transceiver: 0,
      data: Uint8Array.from([0, 0, 1, 0x65]),
      key: true,
      timestamp: 40000,
    });
    fake.emit({
      pc: 7,
      type: "audio",
      transceiver: 1,
      data: Uint8Array.from([0xd5, 0x55]),
    });
    fake.emit({ pc: 7, type: "video", transceiver: 5, data: Uint8Array.from([1]) });
    // Media is bytes: a text payload is no access unit.
    fake.emit({ pc: 7, type: "video", transceiver: 0, data: "AAAB", key: true, timestamp: 0 });
    await fake.settle();
    expect(media.video).toHaveLength(1);
    expect(media.video[0]?.pushed).toEqual([[[0, 0, 1, 0x65], true, 40000]]);
    expect(media.audio[0]?.pushed.map((b) => [...b])).toEqual([[0xd5, 0x55]]);
  });

  it("keeps video that arrives before its track, from the last key frame on", async () => {
    const { fake, media, pc } = setup();
    pc.addTransceiver("video", { direction: "recvonly" });
    await fake.settle();
    const unit = (byte: number, key: boolean, timestamp: number) =>
      fake.emit({
        pc: 7,
        type: "video",
        transceiver: 0,
        data: Uint8Array.from([byte]),
        key,
        timestamp,
      });
    // Units before any key frame are of no use; a newer key frame replaces
    // the older one and what followed it.
    unit(1, false, 1);
    unit(2, true, 2);
    unit(3, false, 3);
    unit(4, true, 4);
    unit(5, false, 5);
    await fake.settle();
    expect(media.video).toHaveLength(0);
    fake.emit({ pc: 7, type: "track", transceiver: 0 });
    await fake.settle();
    unit(6, false, 6);
    await fake.settle();
    expect(media.video[0]?.pushed).toEqual([
      [[4], true, 4],
      [[5], false, 5],
      [[6], false, 6],
    ]);
  });

  it("lets go of the video kept for a track when the connection closes", async () => {
    const { fake, pc } = setup();
    const video = pc.addTransceiver("video", { direction: "recvonly" });
    await fake.settle();
    const unit = (key: boolean) =>
      fake.emit({
        pc: 7,
        type: "video",
        transceiver: 0,
        data: new Uint8Array(1000),
        key,
        timestamp: 0,
      });
    unit(true);
    unit(false);
    await fake.settle();
    expect(video.early.held).toEqual({ units: 2, bytes: 2000 });
    pc.close();
    expect(video.early.held).toEqual({ units: 0, bytes: 0 });
    // Units still on their way when it closed are not kept either.
    unit(true);
    await fake.settle();
    expect(video.early.held).toEqual({ units: 0, bytes: 0 });
  });

  it("opens data channels both ways and routes their messages by channel", async () => {
    const { fake, pc } = setup();
    const own = pc.createDataChannel("telemetry", { ordered: false, maxRetransmits: 0 });
    const remote: RTCDataChannel[] = [];
    pc.ondatachannel = (e) => remote.push((e as RTCDataChannelEvent).channel);
    await fake.settle();
    expect(() => own.send("early")).toThrow(/not open/);
    fake.emit({
      pc: 7,
      type: "datachannel",
      channel: 4,
      label: "current_a",
      ordered: false,
      maxRetransmits: 0,
      readyState: "open",
    });
    const got: unknown[] = [];
    const channel = remote[0];
    if (channel === undefined) throw new Error("no channel announced");
    channel.onmessage = (m) => got.push(new Float32Array(m.data as ArrayBuffer)[0]);
    expect([channel.label, channel.ordered, channel.maxRetransmits]).toEqual([
      "current_a",
      false,
      0,
    ]);
    fake.emit({
      pc: 7,
      type: "channel-message",
      channel: 4,
      data: toBase64(new Uint8Array(Float32Array.of(2.5).buffer)),
      binary: true,
    });
    fake.emit({ pc: 7, type: "channel-open", channel: 3 });
    expect(got).toEqual([2.5]);
    expect(own.readyState).toBe("open");

    own.send(Uint8Array.from([1, 2, 3]));
    await fake.settle();
    expect(fake.calls.at(-1)).toEqual({
      name: "channel_send",
      args: { pc: 7, channel: 3, data: toBase64(Uint8Array.from([1, 2, 3])), binary: true },
    });
  });

  it("sends a sending transceiver's audio track through the source and stops it when replaced", async () => {
    const { fake, pc, source, stopSource } = setup();
    const audio = pc.addTransceiver("audio", { direction: "sendrecv" });
    const replaced = audio.sender.replaceTrack({ kind: "audio" } as MediaStreamTrack);
    await fake.settle();
    await replaced;
    expect(source).toHaveBeenCalledTimes(1);
    await fake.settle();
    expect(fake.calls.at(-1)).toEqual({
      name: "send_audio",
      args: { pc: 7, transceiver: 1, data: toBase64(Uint8Array.from([0xd5, 0xd5])) },
    });
    await audio.sender.replaceTrack(null);
    expect(stopSource).toHaveBeenCalledTimes(1);
    expect(source).toHaveBeenCalledTimes(1);
  });

  it("receives only on a receive-only transceiver: a track given to it is not sent", async () => {
    const { fake, pc, source } = setup();
    const video = pc.addTransceiver("video", { direction: "recvonly" });
    const audio = pc.addTransceiver("audio", { direction: "recvonly" });
    await fake.settle();
    await video.sender.replaceTrack({ kind: "video" } as MediaStreamTrack);
    await audio.sender.replaceTrack({ kind: "audio" } as MediaStreamTrack);
    expect(source).not.toHaveBeenCalled();
  });

  it("sends a received video track on through another connection as received", async () => {
    const { fake, media, pc } = setup();
    const ShellPeerConnection = pc.constructor as new (c?: RTCConfiguration) => typeof pc;
    pc.addTransceiver("video", { direction: "recvonly" });
    const viewer = new ShellPeerConnection();
    const out = viewer.addTransceiver("video", { direction: "sendonly" });
    await fake.settle();
    fake.emit({ pc: 7, type: "track", transceiver: 0 });
    await fake.settle();
    const received = media.video[0]?.track;
    if (received === undefined) throw new Error("no track");
    const forwarded = out.sender.replaceTrack(received);
    await fake.settle();
    await forwarded;
    expect(fake.calls.at(-1)).toEqual({
      name: "forward_video",
      args: { pc: 7, transceiver: 0, to: 8, toTransceiver: 0 },
    });
    // The shell has no encoder: the page's own pictures cannot be sent.
    const own = out.sender.replaceTrack({ kind: "video" } as MediaStreamTrack);
    await expect(own).rejects.toMatchObject({ name: "NotSupportedError" });
  });

  it("publishes a clone of a received video track with addTransceiver, within its limits", async () => {
    const { fake, media, pc } = setup();
    const ShellPeerConnection = pc.constructor as new (c?: RTCConfiguration) => typeof pc;
    pc.addTransceiver("video", { direction: "recvonly" });
    await fake.settle();
    fake.emit({ pc: 7, type: "track", transceiver: 0 });
    await fake.settle();
    const received = media.video[0]?.track;
    if (received === undefined) throw new Error("no track");
    const publisher = new ShellPeerConnection();
    const clone = received.clone();
    const out = publisher.addTransceiver(clone, {
      direction: "sendonly",
      sendEncodings: [{ maxBitrate: 1_200_000 }],
    });
    await fake.settle();
    expect(fake.calls).toContainEqual({
      name: "forward_video",
      args: { pc: 7, transceiver: 0, to: 8, toTransceiver: 0 },
    });
    // The encoding's limits reach the shell, which keeps the video within them.
    expect(fake.calls).toContainEqual({
      name: "set_send_parameters",
      args: {
        pc: 8,
        transceiver: 0,
        maxBitrate: 1_200_000,
        maxFramerate: null,
        scaleResolutionDownBy: null,
      },
    });
    const parameters = out.sender.getParameters();
    expect(parameters.encodings).toEqual([{ maxBitrate: 1_200_000 }]);
    const changed = out.sender.setParameters({
      ...parameters,
      encodings: [{ maxBitrate: 1_200_000, maxFramerate: 25, scaleResolutionDownBy: 2 }],
      degradationPreference: "maintain-resolution",
    });
    await fake.settle();
    await changed;
    expect(fake.calls.at(-1)).toEqual({
      name: "set_send_parameters",
      args: {
        pc: 8,
        transceiver: 0,
        maxBitrate: 1_200_000,
        maxFramerate: 25,
        scaleResolutionDownBy: 2,
      },
    });
    expect(out.sender.getParameters()).toMatchObject({
      degradationPreference: "maintain-resolution",
    });
    // A track of the page's own is refused at once: nothing could encode it.
    expect(() =>
      publisher.addTransceiver({ kind: "video" } as MediaStreamTrack, { direction: "sendonly" }),
    ).toThrow(expect.objectContaining({ name: "NotSupportedError" }) as Error);
  });

  it("gives the local description with the candidates gathered since", async () => {
    const { fake, pc } = setup();
    const set = pc.setLocalDescription({
      type: "offer",
      sdp: "v=0\r\nm=video 9 X 96\r\na=mid:0\r\n",
    });
    await fake.settle();
    await set;
    fake.emit({
      pc: 7,
      type: "icecandidate",
      candidate: "candidate:1 1 UDP 1 127.0.0.1 5000 typ host",
      sdpMLineIndex: 0,
    });
    expect(pc.localDescription?.sdp).toBe(
      "v=0\r\nm=video 9 X 96\r\na=mid:0\r\na=candidate:1 1 UDP 1 127.0.0.1 5000 typ host\r\n",
    );
    fake.emit({ pc: 7, type: "state", iceGatheringState: "complete" });
    expect(pc.localDescription?.sdp).toMatch(/typ host\r\na=end-of-candidates\r\n$/);
  });

  it("releases everything on close and refuses further work", async () => {
    const { fake, media, pc, stopSource } = setup();
    const own = pc.createDataChannel("telemetry");
    const audio = pc.addTransceiver("audio", { direction: "sendrecv" });
    pc.addTransceiver("video", { direction: "recvonly" });
    const replaced = audio.sender.replaceTrack({ kind: "audio" } as MediaStreamTrack);
    await fake.settle();
    await replaced;
    fake.emit({ pc: 7, type: "track", transceiver: 0 });
    fake.emit({ pc: 7, type: "track", transceiver: 1 });
    fake.emit({ pc: 7, type: "channel-open", channel: 3 });
    await fake.settle();
    const closes: string[] = [];
    own.onclose = () => closes.push(own.readyState);
    const states: string[] = [];
    pc.onconnectionstatechange = () => states.push(pc.connectionState);

    pc.close();
    pc.close();
    await fake.settle();
    expect(fake.names().filter((n) => n === "close")).toHaveLength(1);
    expect(fake.calls.at(-1)).toEqual({ name: "close", args: { pc: 7 } });
    expect(fake.unlisten).toHaveBeenCalledTimes(1);
    expect(stopSource).toHaveBeenCalledTimes(1);
    expect(media.audio[0]?.stop).toHaveBeenCalledTimes(1);
    expect(media.video[0]?.stop).toHaveBeenCalledTimes(1);
    expect(closes).toEqual(["closed"]);
    expect([pc.connectionState, pc.iceConnectionState, pc.signalingState]).toEqual([
      "closed",
      "closed",
      "closed",
    ]);
    // The page's own close fires no state change, as in the engines.
    expect(states).toEqual([]);
    await expect(pc.createOffer()).rejects.toMatchObject({ name: "InvalidStateError" });
    await expect(pc.getStats()).rejects.toMatchObject({ name: "InvalidStateError" });
  });

  it("closes the native connection even when the page closes before the shell named it", async () => {
    const { fake, pc } = setup();
    pc.close();
    expect(fake.names()).toEqual(["create"]);
    await fake.settle();
    expect(fake.names()).toEqual(["create", "close"]);
  });

  it("carries the bundle policy, codec preferences and each candidate's own section", async () => {
    const fake = fakeNative();
    const media = fakeSinks();
    const ShellPeerConnection = createPeerConnectionClass(fake.native, media.sinks, vi.fn());
    const pc = new ShellPeerConnection({ iceServers: [], bundlePolicy: "max-bundle" });
    const high = {
      mimeType: "video/H264",
      clockRate: 90000,
      sdpFmtpLine: "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=640c1f",
    };
    pc.addTransceiver("video", { direction: "recvonly" }).setCodecPreferences([high]);
    const offer = pc.createOffer();
    await fake.settle();
    await offer;
    expect(fake.calls[0]?.args).toMatchObject({ bundlePolicy: "max-bundle" });
    // The preferences reach the shell before the offer is made.
    expect(fake.names()).toEqual([
      "create",
      "add_transceiver",
      "set_codec_preferences",
      "create_offer",
    ]);
    expect(fake.calls[2]?.args).toEqual({ pc: 7, transceiver: 0, codecs: [high] });

    const sdp = "v=0\r\nm=audio 9 UDP 1\r\na=mid:a0\r\nm=video 9 UDP 1\r\na=mid:v1\r\n";
    const set = pc.setLocalDescription({ type: "offer", sdp });
    await fake.settle();
    await set;
    const seen: (RTCIceCandidateInit | null)[] = [];
    pc.onicecandidate = (e) => seen.push((e as RTCPeerConnectionIceEvent).candidate);
    fake.emit({ pc: 7, type: "icecandidate", candidate: "candidate:1", sdpMLineIndex: 1 });
    fake.emit({ pc: 7, type: "icecandidate", candidate: "candidate:2", sdpMLineIndex: 0 });
    expect(seen).toEqual([
      { candidate: "candidate:1", sdpMLineIndex: 1, sdpMid: "v1" },
      { candidate: "candidate:2", sdpMLineIndex: 0, sdpMid: "a0" },
    ]);
  });

  it("reports the codecs the shell says it takes, the full stack's until it has", async () => {
    const fake = fakeNative();
    const capabilities = createReceiverCapabilities(fake.native);
    expect(capabilities("video")?.codecs.map((c) => c.sdpFmtpLine?.slice(-6))).toEqual([
      "42e01f",
      "4d001f",
      "64001f",
      "640c1f",
    ]);
    const only = [
      { mimeType: "video/H264", clockRate: 90000, sdpFmtpLine: "profile-level-id=42e01f" },
    ];
    for (const { call, resolve } of fake.pending.splice(0)) {
      resolve(call.args.kind === "video" ? only : null);
    }
    await fake.settle();
    expect(capabilities("video")?.codecs).toEqual(only);
    expect(capabilities("audio")?.codecs).toEqual([
      { mimeType: "audio/PCMA", clockRate: 8000, channels: 1 },
    ]);
    expect(capabilities("data")).toBeNull();
  });
});

describe("the codec of an access unit", () => {
  it.each([
    ["a constrained baseline SPS", [0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1f, 0xda], "avc1.42c01f"],
    [
      "a high SPS after an AUD",
      [0, 0, 0, 1, 9, 0xf0, 0, 0, 1, 0x67, 0x64, 0x0c, 0x1f, 0xac],
      "avc1.640c1f",
    ],
    ["a slice without SPS", [0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x10], null],
  ])("reads %s", (_name, bytes, codec) => {
    expect(codecOfAccessUnit(Uint8Array.from(bytes))).toBe(codec);
  });
});
