import type { RtcEvent } from "../../bridge";
import { sendingSilenceOnce } from "./alaw";
import { toBase64 } from "./base64";
import { withCandidates, type GatheredCandidate } from "./candidates";
import { ShellDataChannel, type ChannelInfo } from "./dataChannel";
import { EarlyUnits } from "./earlyUnits";
import type { AudioSink, AudioSource, MediaSinks, NativeRtc, VideoSink } from "./types";

const h264 = (profileLevelId: string): RTCRtpCodec => ({
  mimeType: "video/H264",
  clockRate: 90000,
  sdpFmtpLine: `level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=${profileLevelId}`,
});

/**
 * The codecs a full native media stack receives (H.264 constrained baseline,
 * main, high and constrained high; PCMA), used until the shell has said what
 * this machine's stack really takes.
 */
const FULL_STACK: Record<"audio" | "video", RTCRtpCodec[]> = {
  video: ["42e01f", "4d001f", "64001f", "640c1f"].map(h264),
  audio: [{ mimeType: "audio/PCMA", clockRate: 8000, channels: 1 }],
};

/**
 * `RTCRtpReceiver.getCapabilities` over the shell: the codecs the native
 * side reports for each kind (asked once, at once), so a profile whose
 * decoder is missing here is never offered.
 */
export function createReceiverCapabilities(
  native: NativeRtc,
): (kind: string) => RTCRtpCapabilities | null {
  const reported: Partial<Record<"audio" | "video", RTCRtpCodec[]>> = {};
  for (const kind of ["audio", "video"] as const) {
    native.command<RTCRtpCodec[] | null>("get_capabilities", { kind }).then(
      (codecs) => {
        if (Array.isArray(codecs)) reported[kind] = codecs;
      },
      () => undefined,
    );
  }
  return (kind) =>
    kind === "audio" || kind === "video"
      ? { codecs: [...(reported[kind] ?? FULL_STACK[kind])], headerExtensions: [] }
      : null;
}

/** The `a=mid` of the `index`-th media section of `sdp`, or null. */
function midOf(sdp: string | undefined, index: number): string | null {
  const sections = (sdp ?? "").split(/\r?\nm=/).slice(1);
  return /\r?\na=mid:([^\r\n]+)/.exec(`\n${sections[index] ?? ""}`)?.[1] ?? null;
}

interface Transceiver {
  kind: "audio" | "video";
  /** The shell's id of the connection the transceiver belongs to. */
  pc: Promise<number>;
  direction: RTCRtpTransceiverDirection;
  id: Promise<number>;
  sender: {
    track: MediaStreamTrack | null;
    replaceTrack: (track: MediaStreamTrack | null) => Promise<void>;
    getParameters: () => RTCRtpSendParameters;
    setParameters: (parameters: RTCRtpSendParameters) => Promise<void>;
  };
  receiver: { track: MediaStreamTrack | null };
  setCodecPreferences: (codecs: RTCRtpCodec[]) => void;
  sink: VideoSink | AudioSink | null;
  /** Video units that arrived before the track, handed to its sink. */
  early: EarlyUnits;
}

type Handler = ((event: Event) => void) | null;

/**
 * Builds the `RTCPeerConnection` stand-in over the shell's native peer
 * connections: the subset the media code uses (transceivers, data channels,
 * offer and answer, candidates, states, statistics, close), with received
 * media turned into tracks by `sinks` and a sent audio track encoded by
 * `audioSource`.
 */
export function createPeerConnectionClass(
  native: NativeRtc,
  sinks: MediaSinks,
  audioSource: AudioSource,
) {
  // Where each received video track comes from, so that giving it to another
  // connection's sender hands the robot's access units on as they arrived.
  const receivedVideo = new WeakMap<MediaStreamTrack, Transceiver>();

  // A clone of a received track is received video too: it shows the same
  // pictures, so sending it forwards the same access units.
  const markReceived = (track: MediaStreamTrack, from: Transceiver): void => {
    receivedVideo.set(track, from);
    if (typeof track.clone !== "function") return;
    const clone = track.clone.bind(track);
    track.clone = () => {
      const copy = clone();
      markReceived(copy, from);
      return copy;
    };
  };

  return class ShellPeerConnection extends EventTarget {
    connectionState: RTCPeerConnectionState = "new";
    iceConnectionState: RTCIceConnectionState = "new";
    signalingState: RTCSignalingState = "stable";
    iceGatheringState: RTCIceGatheringState = "new";
    remoteDescription: RTCSessionDescriptionInit | null = null;
    ontrack: Handler = null;
    onicecandidate: Handler = null;
    oniceconnectionstatechange: Handler = null;
    onconnectionstatechange: Handler = null;
    onsignalingstatechange: Handler = null;
    onicegatheringstatechange: Handler = null;
    ondatachannel: Handler = null;

    private readonly id: Promise<number>;
    private queue: Promise<unknown>;
    private readonly transceivers: Transceiver[] = [];
    private readonly channels = new Map<number, ShellDataChannel>();
    private readonly unlisten: () => void;
    private closed = false;
    private local: RTCSessionDescriptionInit | null = null;
    private readonly gathered: GatheredCandidate[] = [];

    constructor(configuration: RTCConfiguration = {}) {
      super();
      const buffered: RtcEvent[] = [];
      let known: number | null = null;
      this.unlisten = native.listen((event) => {
        if (known === null) buffered.push(event);
        else if (event.pc === known) this.receive(event);
      });
      this.id = native.command<number>("create", {
        iceServers: configuration.iceServers ?? [],
        loopbackOnly: (configuration as { loopbackOnly?: boolean }).loopbackOnly === true,
        ...(configuration.bundlePolicy === undefined
          ? {}
          : { bundlePolicy: configuration.bundlePolicy }),
      });
      this.queue = this.id.then((id) => {
        known = id;
        for (const event of buffered.splice(0)) if (event.pc === id) this.receive(event);
      });
    }

    /**
     * The local description as set, with the candidates gathered since
     * (and the end of candidates once gathering is complete), as an engine
     * gives it: a peer that sends its whole offer at once needs them.
     */
    get localDescription(): RTCSessionDescriptionInit | null {
      if (this.local === null) return null;
      return {
        type: this.local.type,
        sdp: withCandidates(
          this.local.sdp ?? "",
          this.gathered,
          this.iceGatheringState === "complete",
        ),
      };
    }

    /**
     * A transceiver of `kind`, or one that sends `track`. Only received
     * video (or a clone of it) can be sent as video: it is forwarded as it
     * arrived, or encoded anew where it exceeds the first encoding's limits.
     */
    addTransceiver(
      trackOrKind: MediaStreamTrack | "audio" | "video",
      init: RTCRtpTransceiverInit = {},
    ): Transceiver {
      const track = typeof trackOrKind === "string" ? null : trackOrKind;
      const kind =
        track === null ? (trackOrKind as "audio" | "video") : (track.kind as "audio" | "video");
      if (track !== null && kind === "video" && !receivedVideo.has(track)) {
        throw new DOMException("Only a received video track can be sent", "NotSupportedError");
      }
      const direction = init.direction ?? "sendrecv";
      const sending = direction === "sendrecv" || direction === "sendonly";
      let stopSource: (() => void) | null = null;
      let parameters: RTCRtpSendParameters = {
        transactionId: "",
        encodings: (init.sendEncodings ?? [{}]).map((e) => ({ ...e })),
        codecs: [],
        headerExtensions: [],
        rtcp: {},
      };
      // The first encoding's limits reach the shell, which forwards video
      // that keeps within them as received and encodes anew what does not.
      const applyLimits = async (): Promise<void> => {
        if (kind !== "video" || !sending) return;
        const encoding = parameters.encodings[0] ?? {};
        await this.run(async (pc) =>
          native.command("set_send_parameters", {
            pc,
            transceiver: await transceiver.id,
            maxBitrate: encoding.maxBitrate ?? null,
            maxFramerate: encoding.maxFramerate ?? null,
            scaleResolutionDownBy: encoding.scaleResolutionDownBy ?? null,
          }),
        );
      };
      const transceiver: Transceiver = {
        kind,
        pc: this.id,
        direction,
        id: this.run((pc) => native.command<number>("add_transceiver", { pc, kind, direction })),
        receiver: { track: null },
        sink: null,
        early: new EarlyUnits(),
        setCodecPreferences: (codecs) => {
          const list = codecs.map((c) => ({ ...c }));
          this.run(async (pc) =>
            native.command("set_codec_preferences", {
              pc,
              transceiver: await transceiver.id,
              codecs: list,
            }),
          ).catch(() => undefined);
        },
        sender: {
          track: null,
          getParameters: () => structuredClone(parameters),
          setParameters: async (next) => {
            parameters = structuredClone(next);
            await applyLimits();
          },
          replaceTrack: async (track) => {
            stopSource?.();
            stopSource = null;
            transceiver.sender.track = track;
            if (track === null || !sending) return;
            if (kind === "video") {
              await this.forward(track, transceiver);
              return;
            }
            const pc = await this.id;
            const tid = await transceiver.id;
            const packets = sendingSilenceOnce(async (alaw, repeat) => {
              if (this.closed) return;
              const data = toBase64(alaw);
              await native.command(
                "send_audio",
                repeat ? { pc, transceiver: tid, data, repeat } : { pc, transceiver: tid, data },
              );
            });
            const stopPackets = audioSource(track, packets.packet);
            // A sender without a track sends nothing, silence included.
            stopSource = () => {
              stopPackets();
              packets.end();
            };
          },
        },
      };
      if (init.sendEncodings !== undefined) applyLimits().catch(() => undefined);
      const stop = () => stopSource?.();
      this.addEventListener("closed", stop);
      this.transceivers.push(transceiver);
      if (track !== null && sending) {
        transceiver.sender.replaceTrack(track).catch(() => undefined);
      }
      return transceiver;
    }

    getTransceivers(): Transceiver[] {
      return [...this.transceivers];
    }

    createDataChannel(label: string, init: RTCDataChannelInit = {}): ShellDataChannel {
      const info = this.run((pc) =>
        native.command<ChannelInfo>("create_data_channel", {
          pc,
          label,
          ordered: init.ordered ?? true,
          maxRetransmits: init.maxRetransmits ?? null,
        }),
      );
      const channel = new ShellDataChannel(
        native,
        this.id,
        {
          label,
          ordered: init.ordered ?? true,
          maxRetransmits: init.maxRetransmits ?? null,
          readyState: "connecting",
        },
        info.then((i) => i.channel),
      );
      void info.then(
        (i) => this.channels.set(i.channel, channel),
        () => undefined,
      );
      return channel;
    }

    createOffer(): Promise<RTCSessionDescriptionInit> {
      return this.run((pc) => native.command<RTCSessionDescriptionInit>("create_offer", { pc }));
    }

    createAnswer(): Promise<RTCSessionDescriptionInit> {
      return this.run((pc) => native.command<RTCSessionDescriptionInit>("create_answer", { pc }));
    }

    async setLocalDescription(description: RTCSessionDescriptionInit): Promise<void> {
      // Gathering starts anew with this description; its candidates may
      // arrive before the command's answer.
      this.gathered.length = 0;
      await this.run((pc) =>
        native.command("set_local_description", {
          pc,
          type: description.type,
          sdp: description.sdp,
        }),
      );
      this.local = { type: description.type, sdp: description.sdp ?? "" };
    }

    async setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
      await this.run((pc) =>
        native.command("set_remote_description", {
          pc,
          type: description.type,
          sdp: description.sdp,
        }),
      );
      this.remoteDescription = { type: description.type, sdp: description.sdp ?? "" };
    }

    addIceCandidate(candidate: RTCIceCandidateInit | null = null): Promise<void> {
      return this.run((pc) =>
        native.command<undefined>("add_ice_candidate", {
          pc,
          candidate: candidate?.candidate ?? null,
          sdpMLineIndex: candidate?.sdpMLineIndex ?? null,
        }),
      );
    }

    async getStats(): Promise<Map<string, Record<string, unknown>>> {
      const reports = await this.run((pc) =>
        native.command<Record<string, unknown>[]>("get_stats", { pc }),
      );
      return new Map(reports.map((report) => [String(report.id), report]));
    }

    close(): void {
      if (this.closed) return;
      this.closed = true;
      this.connectionState = "closed";
      this.iceConnectionState = "closed";
      this.signalingState = "closed";
      this.unlisten();
      this.dispatchEvent(new Event("closed"));
      for (const t of this.transceivers) {
        t.sink?.stop();
        t.early.clear();
      }
      for (const channel of this.channels.values()) channel.receive("channel-close", {});
      void this.id.then((pc) => native.command("close", { pc })).catch(() => undefined);
    }

    // Commands run one after the other in the order the page made them, as
    // the media code expects (channels and transceivers before the offer).
    private run<T>(step: (pc: number) => Promise<T>): Promise<T> {
      if (this.closed)
        return Promise.reject(
          new DOMException("The peer connection is closed", "InvalidStateError"),
        );
      const result = this.queue.then(() => this.id).then(step);
      this.queue = result.catch(() => undefined);
      return result;
    }

    /**
     * Sends a video track received by one of these connections on through
     * this one's transceiver, without decoding it. Only received video can be
     * sent: the shell has no encoder for the page's own pictures.
     */
    private async forward(track: MediaStreamTrack, to: Transceiver): Promise<void> {
      const from = receivedVideo.get(track);
      if (from === undefined) {
        throw new DOMException("Only a received video track can be sent", "NotSupportedError");
      }
      const [source, transceiver] = await Promise.all([from.pc, from.id]);
      await this.run(async (pc) =>
        native.command("forward_video", {
          pc: source,
          transceiver,
          to: pc,
          toTransceiver: await to.id,
        }),
      );
    }

    private fire(event: Event, handler: Handler): void {
      handler?.call(this, event);
      this.dispatchEvent(event);
    }

    private receive(event: RtcEvent): void {
      if (this.closed) return;
      switch (event.type) {
        case "state":
          this.applyState(event);
          break;
        case "icecandidate": {
          const line = typeof event.candidate === "string" ? event.candidate : null;
          if (line !== null) {
            this.gathered.push({
              sdpMLineIndex: Number(event.sdpMLineIndex ?? 0),
              candidate: line.startsWith("a=") ? line.slice(2) : line,
            });
          }
          const candidate =
            line === null
              ? null
              : {
                  candidate: line,
                  sdpMLineIndex: Number(event.sdpMLineIndex ?? 0),
                  sdpMid: midOf(this.local?.sdp, Number(event.sdpMLineIndex ?? 0)),
                };
          this.fire(Object.assign(new Event("icecandidate"), { candidate }), this.onicecandidate);
          break;
        }
        case "datachannel": {
          const info = event as unknown as ChannelInfo;
          const channel = new ShellDataChannel(
            native,
            this.id,
            info,
            Promise.resolve(info.channel),
          );
          this.channels.set(info.channel, channel);
          this.fire(Object.assign(new Event("datachannel"), { channel }), this.ondatachannel);
          break;
        }
        case "channel-open":
        case "channel-close":
        case "channel-message":
          this.channels.get(Number(event.channel))?.receive(event.type, event);
          break;
        case "track":
          void this.addTrack(event);
          break;
        case "video":
        case "audio":
          void this.media(event);
          break;
        default:
          break;
      }
    }

    private applyState(event: RtcEvent): void {
      const changes: [keyof this & string, unknown, Handler, string][] = [
        [
          "signalingState",
          event.signalingState,
          this.onsignalingstatechange,
          "signalingstatechange",
        ],
        [
          "iceGatheringState",
          event.iceGatheringState,
          this.onicegatheringstatechange,
          "icegatheringstatechange",
        ],
        [
          "iceConnectionState",
          event.iceConnectionState,
          this.oniceconnectionstatechange,
          "iceconnectionstatechange",
        ],
        [
          "connectionState",
          event.connectionState,
          this.onconnectionstatechange,
          "connectionstatechange",
        ],
      ];
      for (const [field, value, handler, name] of changes) {
        if (typeof value !== "string" || this[field] === value) continue;
        (this as Record<string, unknown>)[field] = value;
        this.fire(new Event(name), handler);
      }
    }

    private async transceiverOf(event: RtcEvent): Promise<Transceiver | undefined> {
      const ids = await Promise.all(this.transceivers.map((t) => t.id.catch(() => -1)));
      return this.transceivers[ids.indexOf(Number(event.transceiver))];
    }

    private async addTrack(event: RtcEvent): Promise<void> {
      const transceiver = await this.transceiverOf(event);
      if (transceiver === undefined || this.closed || transceiver.sink !== null) return;
      const sink =
        transceiver.kind === "video"
          ? sinks.video({ pc: transceiver.pc, transceiver: transceiver.id })
          : sinks.audio();
      transceiver.sink = sink;
      transceiver.receiver.track = sink.track;
      if (transceiver.kind === "video") {
        markReceived(sink.track, transceiver);
        for (const unit of transceiver.early.take())
          sink.push(unit.bytes, unit.key, unit.timestamp);
      }
      this.fire(
        Object.assign(new Event("track"), {
          track: sink.track,
          streams: [],
          receiver: transceiver.receiver,
          transceiver,
        }),
        this.ontrack,
      );
    }

    private async media(event: RtcEvent): Promise<void> {
      const transceiver = await this.transceiverOf(event);
      if (transceiver === undefined || this.closed || !(event.data instanceof Uint8Array)) return;
      const { sink } = transceiver;
      const bytes = event.data;
      const key = event.key === true;
      const timestamp = Number(event.timestamp ?? 0);
      if (sink === null) {
        if (transceiver.kind === "video") transceiver.early.keep({ bytes, key, timestamp });
        return;
      }
      if (transceiver.kind === "video") {
        sink.push(bytes, key, timestamp);
      } else {
        (sink as AudioSink).push(bytes);
      }
    }
  };
}
