import { canEmit, type LinkSocket } from "../link";
import { pagePlatform } from "./platform";
import { isRecord, rtcConfiguration } from "./protocol";
import {
  isSessionId,
  maxCandidateJsonLength,
  maxDescriptionLength,
  withinLength,
} from "./signalLimits";
import type { MediaPlatform } from "./types";

export const observerEvents = {
  watch: "observer:watch",
  unwatch: "observer:unwatch",
  session: "observer:session",
  signal: "observer:signal",
  close: "observer:close",
} as const;

/** Peers a page keeps at once, sources and viewers together; more would cost the renter's uplink. */
export const maxObserverPeers = 4;

/** Remote candidates held before the remote description; a peer that sends more is misbehaving. */
export const maxObserverCandidates = 100;

/** How often the page asks again to watch while its grant may allow it. */
export const watchIntervalMs = 2_000;

/** How long a source waits for its own video to show before it gives up. */
export const sourceTrackWaitMs = 15_000;

/** How often a source looks for its video while it waits. */
export const sourceTrackPollMs = 200;

export type ObserverRole = "source" | "viewer";

/** An accepted `observer:session` payload. */
export interface ObserverSession {
  tessirod_id: string;
  session_id: string;
  ice_servers: unknown[];
  role: ObserverRole;
}

/** The payload when it is a well-formed connection for this robot; null otherwise. */
export function readObserverSession(payload: unknown, robotId: string): ObserverSession | null {
  if (!isRecord(payload)) return null;
  const { tessirod_id, session_id, ice_servers, role } = payload;
  if (tessirod_id !== robotId || !isSessionId(session_id)) return null;
  if (!Array.isArray(ice_servers)) return null;
  if (role !== "source" && role !== "viewer") return null;
  return { tessirod_id: robotId, session_id, ice_servers, role };
}

type Timer = ReturnType<typeof setTimeout>;
type Handler = (...args: never[]) => void;

interface Peer {
  session: ObserverSession;
  pc: RTCPeerConnection;
  /** Remote candidates that came before the remote description, in arrival order. */
  candidates: RTCIceCandidateInit[];
  /** The source's copy of the shown video track. */
  clone: MediaStreamTrack | null;
  /** The source's wait for its video. */
  timer: Timer | null;
  /** The viewer's received tracks and the stream it shows them in. */
  tracks: MediaStreamTrack[];
  stream: MediaStream | null;
}

export interface ObserverPeersOptions {
  socket: LinkSocket;
  robotId: string;
  /** The control screen's video element: the source's picture, the viewer's screen. */
  media: HTMLVideoElement;
  /** Told whether a viewer now shows the other page's video. */
  update: (viewing: boolean) => void;
  platform?: MediaPlatform;
  /** Milliseconds of a monotonic clock, for the source's wait. */
  now?: () => number;
}

/** The JSON form of a local candidate, as the other page's engine takes it. */
function candidateJson(candidate: RTCIceCandidate): RTCIceCandidateInit {
  if (typeof candidate.toJSON === "function") return candidate.toJSON();
  return {
    candidate: candidate.candidate,
    sdpMid: candidate.sdpMid,
    sdpMLineIndex: candidate.sdpMLineIndex,
  };
}

/** `HTMLMediaElement.HAVE_CURRENT_DATA`: the element has a frame to show. */
const haveCurrentData = 2;

/**
 * Both ends of watching another client's session of the same robot. The hub
 * pairs this page with others and names its role per connection: a source
 * sends a copy of the video it shows (never its audio) over a peer
 * connection of its own; a viewer shows what it receives in the screen's
 * video element. The signalling runs as `observer:*` events on the link's
 * socket.
 *
 * A peer is live while it is still the one stored under its session id and
 * the gate still passes `observer:signal`; every asynchronous step checks
 * that first, so a dropped or replaced peer's late results do nothing.
 */
export class ObserverPeers {
  private readonly peers = new Map<string, Peer>();
  private watching = false;
  private disposed = false;
  private readonly watchTimer: ReturnType<typeof setInterval>;
  private readonly socket: LinkSocket;
  private readonly robotId: string;
  private readonly media: HTMLVideoElement;
  private readonly update: (viewing: boolean) => void;
  private readonly platform: MediaPlatform;
  private readonly now: () => number;
  private readonly handlers: [string, Handler][];

  constructor(options: ObserverPeersOptions) {
    this.socket = options.socket;
    this.robotId = options.robotId;
    this.media = options.media;
    this.update = options.update;
    this.platform = options.platform ?? pagePlatform();
    this.now = options.now ?? (() => performance.now());
    this.handlers = [
      [observerEvents.session, this.onSession],
      [observerEvents.signal, this.onSignal],
      [observerEvents.close, this.onClose],
    ];
    for (const [event, handler] of this.handlers) this.socket.on(event, handler);
    this.watchTimer = setInterval(() => this.resume(), watchIntervalMs);
  }

  /** Some connection has this page as its viewer. */
  get viewing(): boolean {
    for (const peer of this.peers.values()) if (peer.session.role === "viewer") return true;
    return false;
  }

  /** Asks the hub to be shown the renter's video, once, when the grant allows watching. */
  resume(): void {
    if (this.disposed || this.watching || !canEmit(this.socket, observerEvents.watch)) return;
    this.watching = true;
    this.socket.emit(observerEvents.watch);
  }

  /** Ends every connection, telling the hub, and withdraws the wish to watch. */
  close(): void {
    for (const peer of [...this.peers.values()]) this.drop(peer, true);
    if (this.watching) this.socket.emit(observerEvents.unwatch);
    this.watching = false;
  }

  dispose(): void {
    if (this.disposed) return;
    clearInterval(this.watchTimer);
    this.close();
    this.disposed = true;
    for (const [event, handler] of this.handlers) this.socket.off(event, handler);
  }

  private isLive(peer: Peer): boolean {
    return (
      this.peers.get(peer.session.session_id) === peer &&
      canEmit(this.socket, observerEvents.signal)
    );
  }

  private signal(peer: Peer, type: "offer" | "answer" | "candidate", sdp: string): void {
    this.socket.emit(observerEvents.signal, { session_id: peer.session.session_id, type, sdp });
  }

  private readonly onSession = (payload: unknown): void => {
    if (this.disposed) return;
    const session = readObserverSession(payload, this.robotId);
    if (session === null) return;
    if (!canEmit(this.socket, observerEvents.signal)) return;
    if (session.role === "viewer" && !canEmit(this.socket, observerEvents.watch)) return;
    if (this.peers.has(session.session_id) || this.peers.size >= maxObserverPeers) return;

    let peer: Peer | null = null;
    try {
      const createPeerConnection = this.platform.createPeerConnection;
      if (createPeerConnection === null) throw new Error("WebRTC is unavailable");
      const pc = createPeerConnection(rtcConfiguration(session));
      peer = { session, pc, candidates: [], clone: null, timer: null, tracks: [], stream: null };
      this.peers.set(session.session_id, peer);
      this.watchPeer(peer);
      if (session.role === "viewer") this.receive(peer);
      else this.lookForVideo(peer, this.now());
    } catch {
      // One notice however far the set-up got: a stored peer is dropped with
      // it, one that never was stored is named to the hub here.
      if (peer !== null) this.drop(peer, true);
      else this.socket.emit(observerEvents.close, { session_id: session.session_id });
    }
  };

  /** Local candidates and the connection's state, for either role. */
  private watchPeer(peer: Peer): void {
    const { pc } = peer;
    pc.onicecandidate = (event) => {
      const candidate = event.candidate;
      if (candidate === null || candidate.candidate === "" || !this.isLive(peer)) return;
      this.signal(peer, "candidate", JSON.stringify(candidateJson(candidate)));
    };
    pc.onconnectionstatechange = () => {
      if (this.peers.get(peer.session.session_id) !== peer) return;
      const state = pc.connectionState;
      if (state === "failed" || state === "closed") {
        this.drop(peer, true);
        return;
      }
      if (peer.session.role !== "viewer") return;
      if (state === "disconnected") this.update(false);
      else if (state === "connected" && this.isLive(peer) && this.hasPicture()) this.update(true);
    };
  }

  private hasPicture(): boolean {
    return this.media.readyState >= haveCurrentData;
  }

  /** Viewer: shows the first video track it gets, muted; anything else is stopped. */
  private receive(peer: Peer): void {
    // A receiving video transceiver made before the offer arrives: the
    // window's native stack reports tracks only on transceivers the page
    // made, and it takes this one up for the offer's video. An engine that
    // makes its own for the offer leaves this one unused.
    peer.pc.addTransceiver("video", { direction: "recvonly" });
    peer.pc.ontrack = (event) => {
      const track = event.track;
      if (track.kind !== "video" || !this.isLive(peer)) {
        track.stop();
        return;
      }
      peer.tracks.push(track);
      const stream = this.platform.createMediaStream();
      stream.addTrack(track);
      peer.stream = stream;
      this.media.srcObject = stream;
      this.media.muted = true;
      track.onended = () => this.drop(peer, true);
      track.onmute = () => {
        if (this.peers.get(peer.session.session_id) === peer) this.update(false);
      };
      track.onunmute = () => {
        if (this.isLive(peer) && this.hasPicture()) this.update(true);
      };
      this.media.play().then(
        () => {
          if (this.isLive(peer)) this.update(true);
        },
        () => this.drop(peer, true),
      );
    };
  }

  /** The first live video track of what the screen shows, or null. */
  private shownVideoTrack(): MediaStreamTrack | null {
    const shown = this.media.srcObject;
    if (shown === null || typeof (shown as MediaStream).getVideoTracks !== "function") return null;
    return (
      (shown as MediaStream).getVideoTracks().find((track) => track.readyState === "live") ?? null
    );
  }

  /** Source: waits for the shown video, then offers a copy of it. */
  private lookForVideo(peer: Peer, acceptedAt: number): void {
    peer.timer = null;
    if (!this.isLive(peer)) return;
    const track = this.shownVideoTrack();
    if (track === null) {
      if (this.now() - acceptedAt > sourceTrackWaitMs) {
        this.drop(peer, true);
        return;
      }
      peer.timer = setTimeout(() => this.lookForVideo(peer, acceptedAt), sourceTrackPollMs);
      return;
    }
    this.offer(peer, track).catch(() => this.drop(peer, true));
  }

  private async offer(peer: Peer, track: MediaStreamTrack): Promise<void> {
    const { pc } = peer;
    const clone = track.clone();
    peer.clone = clone;
    const stream = this.platform.createMediaStream();
    stream.addTrack(clone);
    pc.addTransceiver(clone, { direction: "sendonly", streams: [stream] });
    const offer = await pc.createOffer();
    if (!this.isLive(peer)) return;
    await pc.setLocalDescription(offer);
    if (!this.isLive(peer)) return;
    this.signal(peer, "offer", pc.localDescription?.sdp ?? "");
  }

  private readonly onSignal = (payload: unknown): void => {
    if (!isRecord(payload)) return;
    const { session_id: id, type, sdp } = payload;
    if (typeof id !== "string" || typeof sdp !== "string") return;
    const peer = this.peers.get(id);
    if (peer === undefined || !this.isLive(peer)) return;
    // A text past its limit is no candidate or description a peer sends:
    // it is never parsed, and the peer is dropped as for any unreadable signal.
    const limit = type === "candidate" ? maxCandidateJsonLength : maxDescriptionLength;
    const known = type === "candidate" || type === "offer" || type === "answer";
    if (known && !withinLength(sdp, limit, "observation signal")) {
      this.drop(peer, true);
      return;
    }
    const role = peer.session.role;
    let step: Promise<void> | null = null;
    if (type === "candidate") step = this.addCandidate(peer, sdp);
    else if (type === "offer" && role === "viewer") step = this.answerOffer(peer, sdp);
    else if (type === "answer" && role === "source") step = this.takeAnswer(peer, sdp);
    step?.catch(() => this.drop(peer, true));
  };

  private async addCandidate(peer: Peer, text: string): Promise<void> {
    const candidate: unknown = JSON.parse(text);
    if (!isRecord(candidate)) throw new Error("candidate is no object");
    if (peer.pc.remoteDescription !== null) {
      await peer.pc.addIceCandidate(candidate);
    } else if (peer.candidates.length < maxObserverCandidates) {
      peer.candidates.push(candidate);
    }
  }

  private async takeRemote(peer: Peer, description: RTCSessionDescriptionInit): Promise<boolean> {
    await peer.pc.setRemoteDescription(description);
    if (!this.isLive(peer)) return false;
    const held = peer.candidates;
    peer.candidates = [];
    // Handed to the engine in arrival order, all at once.
    await Promise.all(held.map((candidate) => peer.pc.addIceCandidate(candidate)));
    return this.isLive(peer);
  }

  private async takeAnswer(peer: Peer, sdp: string): Promise<void> {
    await this.takeRemote(peer, { type: "answer", sdp });
  }

  private async answerOffer(peer: Peer, sdp: string): Promise<void> {
    const { pc } = peer;
    if (!(await this.takeRemote(peer, { type: "offer", sdp }))) return;
    // Only video is taken; whatever else the offer holds stays silent. A
    // transceiver that has no track yet is the viewer's own, made to receive.
    for (const transceiver of pc.getTransceivers()) {
      const kind = (transceiver.receiver.track as MediaStreamTrack | null)?.kind;
      if (kind !== undefined) transceiver.direction = kind === "video" ? "recvonly" : "inactive";
    }
    const answer = await pc.createAnswer();
    if (!this.isLive(peer)) return;
    await pc.setLocalDescription(answer);
    if (!this.isLive(peer)) return;
    this.signal(peer, "answer", pc.localDescription?.sdp ?? "");
  }

  private readonly onClose = (payload: unknown): void => {
    if (!isRecord(payload) || typeof payload.session_id !== "string") return;
    const peer = this.peers.get(payload.session_id);
    if (peer !== undefined) this.drop(peer, false);
  };

  /** Ends `peer` when it is still stored; with `notice` the hub hears of it. */
  private drop(peer: Peer, notice: boolean): void {
    const id = peer.session.session_id;
    if (this.peers.get(id) !== peer) return;
    this.peers.delete(id);
    if (peer.timer !== null) clearTimeout(peer.timer);
    peer.timer = null;
    const { pc } = peer;
    pc.onicecandidate = null;
    pc.onconnectionstatechange = null;
    pc.ontrack = null;
    pc.close();
    peer.clone?.stop();
    peer.clone = null;
    if (peer.session.role === "viewer") {
      // The element may show the robot's own session by now; only this
      // peer's picture is taken away.
      if (peer.stream !== null && this.media.srcObject === peer.stream) this.media.srcObject = null;
      for (const track of peer.tracks) {
        track.onended = null;
        track.onmute = null;
        track.onunmute = null;
        track.stop();
      }
      peer.tracks = [];
      this.update(false);
    }
    if (notice) this.socket.emit(observerEvents.close, { session_id: id });
  }
}
