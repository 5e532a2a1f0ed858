import type { LivePublisherInputs } from "../media";
import type { LiveEnvironment, TelemetrySocket } from "./types";

type Listener = (...args: never[]) => void;

/** A call of the fake bridge, settled by the test. */
export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export class FakeTrack {
  readyState: MediaStreamTrackState = "live";
  readonly kind = "video";
  stopped = false;
  failClone = false;
  clones: FakeTrack[] = [];
  clone(): FakeTrack {
    if (this.failClone) throw new Error("clone failed");
    const copy = new FakeTrack();
    this.clones.push(copy);
    return copy;
  }
  stop(): void {
    this.stopped = true;
  }
}

export class FakePeer extends EventTarget {
  connectionState: RTCPeerConnectionState = "new";
  iceGatheringState: RTCIceGatheringState = "new";
  localDescription: RTCSessionDescriptionInit | null = null;
  remote: RTCSessionDescriptionInit | null = null;
  closed = false;
  transceivers: { track: unknown; init: RTCRtpTransceiverInit }[] = [];
  parameters: Record<string, unknown>[] = [];
  /** Gathering completes as soon as the local description is set. */
  gatherAtOnce = true;

  constructor(readonly configuration: RTCConfiguration) {
    super();
  }
  addTransceiver(track: unknown, init: RTCRtpTransceiverInit) {
    this.transceivers.push({ track, init });
    return {
      sender: {
        getParameters: () => ({ encodings: init.sendEncodings ?? [] }),
        setParameters: (p: Record<string, unknown>) => {
          this.parameters.push(p);
          return Promise.resolve();
        },
      },
    };
  }
  createOffer() {
    return Promise.resolve({
      type: "offer" as const,
      sdp: "v=0\r\nm=video 9 X 96\r\na=sendonly\r\n",
    });
  }
  setLocalDescription(description: RTCSessionDescriptionInit) {
    this.localDescription = description;
    if (this.gatherAtOnce) this.gather();
    return Promise.resolve();
  }
  gather() {
    this.iceGatheringState = "complete";
    this.localDescription = {
      type: "offer",
      sdp: `${this.localDescription?.sdp ?? ""}a=candidate:1 1 udp 1 127.0.0.1 5000 typ host\r\n`,
    };
    this.dispatchEvent(new Event("icegatheringstatechange"));
  }
  setRemoteDescription(description: RTCSessionDescriptionInit) {
    this.remote = description;
    return Promise.resolve();
  }
  setConnectionState(state: RTCPeerConnectionState) {
    this.connectionState = state;
    this.dispatchEvent(new Event("connectionstatechange"));
  }
  close() {
    this.closed = true;
    this.connectionState = "closed";
  }
}

export class FakeSocket implements TelemetrySocket {
  readonly listeners = new Map<string, Set<Listener>>();
  on(event: string, listener: Listener) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)?.add(listener);
    return this;
  }
  off(event: string, listener?: Listener) {
    if (listener) this.listeners.get(event)?.delete(listener);
    return this;
  }
  receive(event: string, payload: unknown) {
    for (const listener of this.listeners.get(event) ?? [])
      (listener as (p: unknown) => void)(payload);
  }
}

/** A page environment whose bridge, clock and timers the test drives. */
export function createFakeEnvironment(options: { inShell?: boolean } = {}) {
  const calls: BridgeCall[] = [];
  const peers: FakePeer[] = [];
  const intervals: (() => void)[] = [];
  const timeouts = new Map<number, { at: number; step: () => void }>();
  const clock = { now: 1_000 };
  let nextTimeout = 1;
  const control = { failPeer: false };
  const env: LiveEnvironment = {
    invoke: <T>(cmd: string, args?: Record<string, unknown>) =>
      new Promise<T>((resolve, reject) => {
        calls.push({ cmd, args, resolve: resolve as (v: unknown) => void, reject });
      }),
    inShell: () => options.inShell ?? true,
    createPeerConnection: (configuration) => {
      if (control.failPeer) throw new Error("no peer");
      const peer = new FakePeer(configuration);
      peers.push(peer);
      return peer as unknown as RTCPeerConnection;
    },
    createMediaStream: (tracks) => ({ tracks }) as unknown as MediaStream,
    now: () => clock.now,
    setInterval: (step) => {
      intervals.push(step);
      return intervals.length;
    },
    clearInterval: (handle) => {
      intervals[Number(handle) - 1] = () => undefined;
    },
    setTimeout: (step, ms) => {
      const id = nextTimeout++;
      timeouts.set(id, { at: clock.now + ms, step });
      return id;
    },
    clearTimeout: (handle) => {
      timeouts.delete(Number(handle));
    },
  };
  return {
    env,
    calls,
    peers,
    clock,
    control,
    intervals,
    /** Moves the clock on and runs the time-outs that fall due. */
    advance(ms: number) {
      clock.now += ms;
      for (const [id, t] of [...timeouts]) {
        if (t.at <= clock.now) {
          timeouts.delete(id);
          t.step();
        }
      }
    },
    callsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd),
  };
}

/** A video element showing `track` at `width` x `height`. */
export function fakeVideo(track: FakeTrack | null, width = 1280, height = 720) {
  return {
    srcObject: track === null ? null : { getVideoTracks: () => [track] },
    readyState: 4,
    videoWidth: width,
    videoHeight: height,
  };
}

export function publisherInputs(
  video: ReturnType<typeof fakeVideo>,
  socket: FakeSocket,
  allowed: { value: boolean },
  robotId = "TSD-9651",
): LivePublisherInputs {
  return {
    robotId,
    media: video as unknown as HTMLVideoElement,
    socket: socket as unknown as LivePublisherInputs["socket"],
    mayPublish: () => allowed.value,
  };
}

/** Lets every settled promise run its continuations. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}
