// Test doubles for watching another client's session: tracks that can be
// cloned and ended, a peer connection that negotiates as far as a test
// lets it, and a harness of `ObserverPeers` on a fake socket behind a real
// emit gate. Only test files import this module.

import { EmitGate } from "../link";
import { FakeSocket, flushPromises, testRobot } from "../link/testSupport";
import { ObserverPeers } from "./observerPeers";
import type { MediaPlatform } from "./types";

export { flushPromises, testRobot };

let nextId = 1;

export class ObsTrack {
  readonly id = `track-${nextId++}`;
  readyState: MediaStreamTrackState = "live";
  stopped = false;
  clones: ObsTrack[] = [];
  onended: (() => void) | null = null;
  onmute: (() => void) | null = null;
  onunmute: (() => void) | null = null;

  constructor(readonly kind: string) {}

  clone(): ObsTrack {
    const copy = new ObsTrack(this.kind);
    this.clones.push(copy);
    return copy;
  }

  stop(): void {
    this.stopped = true;
    this.readyState = "ended";
  }
}

export class ObsStream {
  readonly tracks: ObsTrack[];

  constructor(tracks: ObsTrack[] = []) {
    this.tracks = [...tracks];
  }

  addTrack(track: ObsTrack): void {
    this.tracks.push(track);
  }

  getTracks(): ObsTrack[] {
    return [...this.tracks];
  }

  getVideoTracks(): ObsTrack[] {
    return this.tracks.filter((track) => track.kind === "video");
  }
}

export interface ObsTransceiver {
  direction: string;
  receiver: { track: ObsTrack | null };
  sent: ObsTrack | null;
  streams: unknown[];
}

export interface ObsBehaviour {
  /** createPeerConnection throws. */
  createFails?: boolean;
  /** createOffer rejects. */
  offerFails?: boolean;
}

export class ObsPeerConnection {
  closed = false;
  connectionState: RTCPeerConnectionState = "new";
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  readonly transceivers: ObsTransceiver[] = [];
  readonly added: RTCIceCandidateInit[] = [];
  onicecandidate: ((event: { candidate: unknown }) => void) | null = null;
  onconnectionstatechange: (() => void) | null = null;
  ontrack: ((event: { track: ObsTrack }) => void) | null = null;

  constructor(
    readonly configuration: RTCConfiguration,
    private readonly behaviour: ObsBehaviour,
  ) {}

  addTransceiver(trackOrKind: ObsTrack | string, init: { direction: string; streams?: unknown[] }) {
    const sent = typeof trackOrKind === "string" ? null : trackOrKind;
    this.transceivers.push({
      direction: init.direction,
      receiver: { track: sent === null ? null : new ObsTrack(sent.kind) },
      sent,
      streams: init.streams ?? [],
    });
  }

  getTransceivers(): ObsTransceiver[] {
    return this.transceivers;
  }

  createOffer(): Promise<RTCSessionDescriptionInit> {
    if (this.behaviour.offerFails === true) return Promise.reject(new Error("no offer"));
    return Promise.resolve({ type: "offer", sdp: "v=0\r\noffer\r\n" });
  }

  createAnswer(): Promise<RTCSessionDescriptionInit> {
    return Promise.resolve({ type: "answer", sdp: "v=0\r\nanswer\r\n" });
  }

  setLocalDescription(description: RTCSessionDescriptionInit): Promise<void> {
    this.localDescription = description;
    return Promise.resolve();
  }

  /** The remote offer's media: the tracks the other side sends. */
  remoteKinds: string[] = ["video"];

  setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
    this.remoteDescription = description;
    if (description.type === "offer") {
      for (const kind of this.remoteKinds) {
        this.transceivers.push({
          direction: "sendrecv",
          receiver: { track: new ObsTrack(kind) },
          sent: null,
          streams: [],
        });
      }
    }
    return Promise.resolve();
  }

  addIceCandidate(candidate: RTCIceCandidateInit): Promise<void> {
    this.added.push(candidate);
    return Promise.resolve();
  }

  close(): void {
    this.closed = true;
  }

  fireTrack(kind: string): ObsTrack {
    const track = new ObsTrack(kind);
    this.ontrack?.({ track });
    return track;
  }

  fireCandidate(candidate: string): void {
    this.onicecandidate?.({
      candidate: {
        candidate,
        toJSON: () => ({ candidate, sdpMid: "0", sdpMLineIndex: 0 }),
      },
    });
  }

  setConnectionState(state: RTCPeerConnectionState): void {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }
}

/** A video element whose playback succeeds unless the test says otherwise. */
export class ObsVideo {
  srcObject: unknown = null;
  muted = false;
  readyState = 0;
  playFails = false;

  play(): Promise<void> {
    if (this.playFails) return Promise.reject(new DOMException("no", "NotAllowedError"));
    this.readyState = 4;
    return Promise.resolve();
  }
}

export interface Rights {
  control: boolean;
  observe: boolean;
}

/**
 * `ObserverPeers` on a fake socket whose gate follows `rights` as the lease
 * gate does: watching needs the observe right, the signals either right.
 * The caller has installed fake timers.
 */
export function createObserverHarness(rights: Rights = { control: false, observe: true }) {
  const socket = new FakeSocket();
  socket.connected = true;
  const grant = { ...rights };
  const emitGate = new EmitGate(socket, (event) => {
    if (event === "observer:watch") return grant.observe;
    if (event === "observer:signal") return grant.observe || grant.control;
    return grant.control;
  });
  const behaviour: ObsBehaviour = {};
  const peers: ObsPeerConnection[] = [];
  const video = new ObsVideo();
  const reports: boolean[] = [];
  const platform: MediaPlatform = {
    createPeerConnection: (configuration) => {
      if (behaviour.createFails === true) throw new Error("cannot create");
      const pc = new ObsPeerConnection(configuration, behaviour);
      peers.push(pc);
      return pc as unknown as RTCPeerConnection;
    },
    receiverCapabilities: () => null,
    createMediaStream: () => new ObsStream() as unknown as MediaStream,
    createAudioContext: () => {
      throw new Error("no audio here");
    },
    fetch: () => Promise.reject(new Error("no fetch here")),
  };
  const observers = new ObserverPeers({
    socket,
    robotId: testRobot,
    media: video as unknown as HTMLVideoElement,
    update: (viewing) => reports.push(viewing),
    platform,
    now: () => Date.now(),
  });

  /** The hub opens a connection with `role`. */
  const session = (
    role: string,
    sessionId = "obs-1",
    patch: Record<string, unknown> = {},
  ): ObsPeerConnection | undefined => {
    const before = peers.length;
    socket.receive("observer:session", {
      tessirod_id: testRobot,
      session_id: sessionId,
      ice_servers: [],
      role,
      ...patch,
    });
    return peers.length > before ? peers.at(-1) : undefined;
  };

  const signal = (type: string, sdp: string, sessionId = "obs-1") => {
    socket.receive("observer:signal", { session_id: sessionId, type, sdp });
  };

  const sent = (event: string) => socket.takeSent(event).map((entry) => entry.args[0]);

  return {
    socket,
    grant,
    emitGate,
    behaviour,
    peers,
    video,
    reports,
    observers,
    session,
    signal,
    sent,
  };
}
