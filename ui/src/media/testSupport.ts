// Test doubles of the engine's media objects for the media tests: a peer
// connection whose events a test fires, an audio context, streams, tracks,
// data channels and a video element whose playback a test settles. Each
// records whether it was released, so a test can check that nothing of a
// closed session is left running. Only test files import this module.

import { EmitGate } from "../link";
import { FakeSocket, flushPromises, testRobot } from "../link/testSupport";
import { P4AvSession } from "./p4AvSession";
import { avProfiles } from "./protocol";
import type { MediaPlatform, P4AvState } from "./types";

export { flushPromises, testRobot };

let nextId = 1;

export class FakeTrack {
  readonly id: string;
  stopped = false;

  constructor(readonly kind: string) {
    this.id = `${kind}-${nextId++}`;
  }

  stop(): void {
    this.stopped = true;
  }
}

export class FakeStream {
  readonly tracks: FakeTrack[];

  constructor(tracks: FakeTrack[] = []) {
    this.tracks = [...tracks];
  }

  addTrack(track: FakeTrack): void {
    this.tracks.push(track);
  }

  getTrackById(id: string): FakeTrack | null {
    return this.tracks.find((track) => track.id === id) ?? null;
  }

  getTracks(): FakeTrack[] {
    return [...this.tracks];
  }

  getAudioTracks(): FakeTrack[] {
    return this.tracks.filter((track) => track.kind === "audio");
  }
}

export class FakeDataChannel {
  binaryType = "blob";
  closed = false;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;

  constructor(
    readonly label: string,
    readonly ordered: boolean,
    readonly maxRetransmits: number | null,
  ) {}

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.onclose?.();
  }

  /** The robot sends `data`. */
  deliver(data: unknown): void {
    this.onmessage?.({ data });
  }
}

export class FakeSender {
  track: FakeTrack | null = null;

  replaceTrack(track: FakeTrack | null): Promise<void> {
    this.track = track;
    return Promise.resolve();
  }
}

export class FakeTransceiver {
  readonly sender = new FakeSender();
  preferences: RTCRtpCodec[] | null = null;

  constructor(
    readonly kind: string,
    readonly direction: string,
  ) {}

  setCodecPreferences(codecs: RTCRtpCodec[]): void {
    this.preferences = codecs;
  }
}

/** An offer as an engine writes it: one video and one audio section. */
export const sampleOffer = [
  "v=0",
  "o=- 1 2 IN IP4 127.0.0.1",
  "s=-",
  "m=video 9 UDP/TLS/RTP/SAVPF 102",
  "a=rtcp-fb:102 nack",
  "a=rtcp-fb:102 nack pli",
  "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
  "m=audio 9 UDP/TLS/RTP/SAVPF 8",
  "a=rtcp-fb:8 nack",
  "",
].join("\r\n");

export interface PeerBehaviour {
  /** setRemoteDescription rejects with this. */
  answerError?: Error;
  /** addIceCandidate rejects for these candidate texts. */
  rejectCandidates?: string[];
}

export class FakePeerConnection {
  closed = false;
  connectionState: RTCPeerConnectionState = "new";
  iceConnectionState: RTCIceConnectionState = "new";
  signalingState: RTCSignalingState = "stable";
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  readonly transceivers: FakeTransceiver[] = [];
  readonly channels: FakeDataChannel[] = [];
  readonly candidates: RTCIceCandidateInit[] = [];
  ontrack: ((event: { track: FakeTrack }) => void) | null = null;
  onicecandidate: ((event: { candidate: { candidate: string } | null }) => void) | null = null;
  oniceconnectionstatechange: (() => void) | null = null;
  onconnectionstatechange: (() => void) | null = null;
  ondatachannel: ((event: { channel: FakeDataChannel }) => void) | null = null;
  private pendingAnswer: (() => void) | null = null;

  constructor(
    readonly configuration: RTCConfiguration,
    private readonly behaviour: PeerBehaviour,
  ) {}

  addTransceiver(kind: string, init: { direction: string }): FakeTransceiver {
    const transceiver = new FakeTransceiver(kind, init.direction);
    this.transceivers.push(transceiver);
    return transceiver;
  }

  createDataChannel(label: string, init: RTCDataChannelInit): FakeDataChannel {
    const channel = new FakeDataChannel(label, init.ordered ?? true, init.maxRetransmits ?? null);
    this.channels.push(channel);
    return channel;
  }

  createOffer(): Promise<RTCSessionDescriptionInit> {
    return Promise.resolve({ type: "offer", sdp: sampleOffer });
  }

  setLocalDescription(description: RTCSessionDescriptionInit): Promise<void> {
    if (this.closed) return Promise.reject(new Error("closed"));
    this.localDescription = description;
    this.signalingState = "have-local-offer";
    return Promise.resolve();
  }

  /** Settles only when the test calls `settleAnswer`, as an engine settles it later. */
  setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
    return new Promise((resolve, reject) => {
      this.pendingAnswer = () => {
        if (this.behaviour.answerError !== undefined) {
          reject(this.behaviour.answerError);
          return;
        }
        this.remoteDescription = description;
        this.signalingState = "stable";
        resolve();
      };
    });
  }

  settleAnswer(): void {
    const settle = this.pendingAnswer;
    this.pendingAnswer = null;
    settle?.();
  }

  addIceCandidate(candidate: RTCIceCandidateInit): Promise<void> {
    if (this.behaviour.rejectCandidates?.includes(candidate.candidate ?? "") === true) {
      return Promise.reject(new Error("bad candidate"));
    }
    this.candidates.push(candidate);
    return Promise.resolve();
  }

  getStats(): Promise<Map<string, unknown>> {
    return Promise.resolve(new Map([["a", {}]]));
  }

  close(): void {
    this.closed = true;
    this.signalingState = "closed";
    this.connectionState = "closed";
  }

  fireTrack(kind: string): FakeTrack {
    const track = new FakeTrack(kind);
    this.ontrack?.({ track });
    return track;
  }

  fireCandidate(line: string | null): void {
    this.onicecandidate?.({ candidate: line === null ? null : { candidate: line } });
  }

  setConnectionState(state: RTCPeerConnectionState): void {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }

  setIceState(state: RTCIceConnectionState): void {
    this.iceConnectionState = state;
    this.oniceconnectionstatechange?.();
  }

  /** The robot opens a data channel. */
  openChannel(label: string, ordered = false, maxRetransmits: number | null = 0): FakeDataChannel {
    const channel = new FakeDataChannel(label, ordered, maxRetransmits);
    this.ondatachannel?.({ channel });
    return channel;
  }
}

export class FakeNode {
  connected = 0;
  disconnected = 0;

  connect(): void {
    this.connected += 1;
  }

  disconnect(): void {
    this.disconnected += 1;
  }
}

export class FakeBufferSource extends FakeNode {
  buffer: unknown = null;
  started = false;
  stopped = false;
  onended: (() => void) | null = null;

  start(): void {
    this.started = true;
  }

  stop(): void {
    this.stopped = true;
  }

  /** The sound ends by itself. */
  end(): void {
    this.onended?.();
  }
}

export class FakeAudioContext extends EventTarget {
  closed = false;
  resumed = 0;
  /** Suspended until resumed, as the engine makes a context outside an operator's gesture. */
  state: AudioContextState = "suspended";
  readonly gains: (FakeNode & { gain: { value: number } })[] = [];
  readonly destinations: { stream: FakeStream }[] = [];
  readonly sources: FakeBufferSource[] = [];
  decodeError: Error | null = null;

  createMediaStreamDestination(): { stream: FakeStream } {
    const destination = { stream: new FakeStream([new FakeTrack("audio")]) };
    this.destinations.push(destination);
    return destination;
  }

  createGain(): FakeNode & { gain: { value: number } } {
    const gain = Object.assign(new FakeNode(), { gain: { value: 0 } });
    this.gains.push(gain);
    return gain;
  }

  createBufferSource(): FakeBufferSource {
    const source = new FakeBufferSource();
    this.sources.push(source);
    return source;
  }

  suspend(): Promise<void> {
    if (this.closed) return Promise.reject(new Error("closed"));
    this.state = "suspended";
    return Promise.resolve();
  }

  resume(): Promise<void> {
    this.resumed += 1;
    this.state = "running";
    return Promise.resolve();
  }

  decodeAudioData(data: ArrayBuffer): Promise<{ decoded: ArrayBuffer }> {
    return this.decodeError === null
      ? Promise.resolve({ decoded: data })
      : Promise.reject(this.decodeError);
  }

  close(): Promise<void> {
    if (this.closed) return Promise.reject(new Error("already closed"));
    this.closed = true;
    this.state = "closed";
    return Promise.resolve();
  }
}

type PlayOutcome = "ok" | "abort" | "denied" | "pending";

/** A video element whose `play` answers as the test arranged, "ok" once the queue is empty. */
export class FakeVideo {
  muted = false;
  srcObject: unknown = null;
  paused = true;
  plays = 0;
  readonly outcomes: PlayOutcome[] = [];
  private held: (() => void)[] = [];

  play(): Promise<void> {
    this.plays += 1;
    const outcome = this.outcomes.shift() ?? "ok";
    if (outcome === "ok") {
      this.paused = false;
      return Promise.resolve();
    }
    if (outcome === "pending") {
      return new Promise((resolve) => this.held.push(resolve));
    }
    const name = outcome === "abort" ? "AbortError" : "NotAllowedError";
    return Promise.reject(new DOMException("play() failed", name));
  }

  /** Lets every held `play` succeed. */
  release(): void {
    const held = this.held;
    this.held = [];
    for (const resolve of held) resolve();
  }

  pause(): void {
    this.paused = true;
  }
}

export interface FakePlatform {
  platform: MediaPlatform;
  peers: FakePeerConnection[];
  contexts: FakeAudioContext[];
  streams: FakeStream[];
  fetched: string[];
  behaviour: PeerBehaviour;
  /** Codecs the engine can receive; a test removes some to fail the setup. */
  codecs: { video: RTCRtpCodec[]; audio: RTCRtpCodec[] };
  /** Answers of `fetch`, by URL; a missing URL answers 404. */
  files: Map<string, ArrayBuffer>;
}

export const h264Codec: RTCRtpCodec = {
  mimeType: "video/H264",
  clockRate: 90_000,
  sdpFmtpLine: "profile-level-id=42e01f",
};
export const vp8Codec: RTCRtpCodec = { mimeType: "video/VP8", clockRate: 90_000 };
export const pcmaCodec: RTCRtpCodec = { mimeType: "audio/PCMA", clockRate: 8000 };
export const opusCodec: RTCRtpCodec = { mimeType: "audio/opus", clockRate: 48_000, channels: 2 };

/** Media objects as fakes; `withPeerConnection` false stands for an engine without WebRTC. */
export function createFakePlatform(withPeerConnection = true): FakePlatform {
  const fake: FakePlatform = {
    peers: [],
    contexts: [],
    streams: [],
    fetched: [],
    behaviour: {},
    codecs: { video: [vp8Codec, h264Codec], audio: [opusCodec, pcmaCodec] },
    files: new Map(),
    platform: undefined as unknown as MediaPlatform,
  };
  fake.platform = {
    createPeerConnection: withPeerConnection
      ? (configuration) => {
          const pc = new FakePeerConnection(configuration, fake.behaviour);
          fake.peers.push(pc);
          return pc as unknown as RTCPeerConnection;
        }
      : null,
    receiverCapabilities: (kind) => ({ codecs: fake.codecs[kind], headerExtensions: [] }),
    createMediaStream: () => {
      const stream = new FakeStream();
      fake.streams.push(stream);
      return stream as unknown as MediaStream;
    },
    createAudioContext: () => {
      const context = new FakeAudioContext();
      fake.contexts.push(context);
      return context as unknown as AudioContext;
    },
    fetch: (url) => {
      fake.fetched.push(url);
      const body = fake.files.get(url);
      return Promise.resolve(
        body === undefined ? new Response(null, { status: 404 }) : new Response(body),
      );
    },
  };
  return fake;
}

/** A robot audio description the page can speak. */
export const usableAudio = {
  codec: "pcma",
  sample_rate: 8000,
  channels: 1,
  send: true,
  receive: true,
  supported: true,
  reason: "",
};

export interface SessionHarnessOptions {
  /** The socket is connected when the session is made (default true). */
  connected?: boolean;
  robotMicrophoneRequested?: boolean;
  /** The engine has a peer connection (default true). */
  webrtc?: boolean;
}

/**
 * A session on a fake socket behind a real emit gate whose answer the test
 * sets, with fake media objects. The caller has installed fake timers.
 */
export function createSessionHarness(options: SessionHarnessOptions = {}) {
  const socket = new FakeSocket();
  socket.connected = options.connected ?? true;
  const gate = { open: true };
  const emitGate = new EmitGate(socket, () => gate.open);
  const fake = createFakePlatform(options.webrtc ?? true);
  const video = new FakeVideo();
  const states: P4AvState[] = [];
  const publisher = { stopped: 0, disposed: 0, mayPublish: (): boolean => false };
  const session = new P4AvSession({
    socket,
    robotId: testRobot,
    media: video as unknown as HTMLVideoElement,
    update: (state) => states.push(state),
    robotMicrophoneRequested: options.robotMicrophoneRequested ?? false,
    platform: fake.platform,
    createLivePublisher: (inputs) => {
      publisher.mayPublish = inputs.mayPublish;
      return {
        stop: () => (publisher.stopped += 1),
        dispose: () => (publisher.disposed += 1),
      };
    },
  });

  /** The robot announces its capabilities. */
  const capabilities = (profiles: readonly string[] = avProfiles, audio: unknown = usableAudio) => {
    socket.receive("video:capabilities", {
      tessirod_id: testRobot,
      protocol: "webrtc-av-v2",
      profiles: profiles.map((id) => ({ id, supported: true })),
      audio,
    });
  };

  /** The hub grants a session; answers its peer connection once set up. */
  const grantSession = async (sessionId = "s1", profile = "720p30") => {
    socket.receive("video:session", {
      tessirod_id: testRobot,
      protocol: "webrtc-av-v2",
      profile,
      session_id: sessionId,
      ice_servers: [],
    });
    await flushPromises();
    return fake.peers.at(-1);
  };

  /** The robot answers the offer of `pc`, and the engine takes the answer. */
  const answer = async (pc: FakePeerConnection, sessionId = "s1") => {
    socket.receive("video:signal", { session_id: sessionId, type: "answer", sdp: "v=0\r\n" });
    pc.settleAnswer();
    await flushPromises();
  };

  /** Capabilities, a granted session and its answer: a running session. */
  const connect = async (sessionId = "s1") => {
    capabilities();
    const pc = await grantSession(sessionId);
    if (pc === undefined) throw new Error("no peer connection was made");
    await answer(pc, sessionId);
    socket.takeSent();
    return pc;
  };

  const last = () => session.current;

  return {
    socket,
    gate,
    emitGate,
    fake,
    video,
    states,
    publisher,
    session,
    capabilities,
    grantSession,
    answer,
    connect,
    last,
  };
}
