import { keepAudioRunning } from "./runningAudio";
import { noteTrackSource } from "./trackSources";
import type { MediaPlatform } from "./types";

/**
 * The audio context that the speaker outputs of one media platform (one
 * link's media session) share, one session after another. A closed context
 * does not give back everything it held: the desktop window's engine keeps
 * the audio worklet that encodes the speaker's sound (one per context) for
 * the life of the page, which grew its web process by megabytes with every
 * reconnection of the link. So the context lives as long as the session that
 * owns the platform and is only suspended while no output uses it.
 */
const sharedContexts = new WeakMap<MediaPlatform, { context: AudioContext; users: number }>();

function takeContext(platform: MediaPlatform): AudioContext {
  let shared = sharedContexts.get(platform);
  if (shared === undefined || shared.context.state === "closed") {
    shared = { context: platform.createAudioContext(), users: 0 };
    sharedContexts.set(platform, shared);
  }
  shared.users += 1;
  return shared.context;
}

function giveBack(platform: MediaPlatform, context: AudioContext): void {
  const shared = sharedContexts.get(platform);
  if (shared === undefined || shared.context !== context) {
    // A context the platform no longer shares: nobody else holds it.
    context.close().catch(() => undefined);
    return;
  }
  shared.users -= 1;
  if (shared.users === 0) context.suspend().catch(() => undefined);
}

/** Closes the speaker context of `platform`, whose session has ended for good. */
export function closeSpeakerContext(platform: MediaPlatform): void {
  const shared = sharedContexts.get(platform);
  sharedContexts.delete(platform);
  shared?.context.close().catch(() => undefined);
}

/**
 * The page's audio towards the robot's speaker: a master gain in the page's
 * shared speaker context that feeds the track the peer connection sends, and
 * the one sound file playing into it. One instance serves one peer
 * connection.
 */
export class SpeakerOutput {
  private context: AudioContext | null = null;
  private masterGain: GainNode | null = null;
  private destination: MediaStreamAudioDestinationNode | null = null;
  private source: AudioBufferSourceNode | null = null;
  private stopKeeping: (() => void) | null = null;

  /** `onEnded` hears when a sound ends by itself. */
  constructor(
    private readonly platform: MediaPlatform,
    private readonly onEnded: () => void,
  ) {}

  /** The graph is built, so sounds can be mixed in. */
  get ready(): boolean {
    return this.context !== null && this.masterGain !== null;
  }

  /** Builds the graph at unity gain; returns the track the peer connection sends. */
  open(): MediaStreamTrack | null {
    const context = takeContext(this.platform);
    this.context = context;
    // Running from the operator's first press or key on the screen, not
    // from the first sound's: the outgoing audio takes up this context's
    // track only while it runs, and a context first resumed by the press
    // that plays a sound lost that whole sound on the way to the robot.
    this.stopKeeping = keepAudioRunning(context);
    const destination = context.createMediaStreamDestination();
    this.destination = destination;
    const gain = context.createGain();
    gain.gain.value = 1;
    gain.connect(destination);
    this.masterGain = gain;
    const track = destination.stream.getAudioTracks()[0] ?? null;
    if (track !== null) noteTrackSource(track, { context, node: gain });
    return track;
  }

  /**
   * Fetches, decodes and plays the file at `url` once, replacing any sound
   * that plays. Answers false, playing nothing, when `stillWanted` no longer
   * holds once the file is decoded; throws when the file cannot be played.
   */
  async play(url: string, stillWanted: () => boolean): Promise<boolean> {
    const context = this.context;
    const gain = this.masterGain;
    if (context === null || gain === null) throw new Error("the speaker output is closed");
    await context.resume();
    const response = await this.platform.fetch(url);
    if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
    const buffer = await context.decodeAudioData(await response.arrayBuffer());
    if (!stillWanted() || this.context !== context) return false;
    this.stop();
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(gain);
    source.onended = () => {
      if (this.source !== source) return;
      this.source = null;
      this.onEnded();
    };
    this.source = source;
    source.start();
    return true;
  }

  /** Silences the playing sound without reporting its end. */
  stop(): void {
    const source = this.source;
    if (source === null) return;
    this.source = null;
    source.onended = null;
    try {
      source.stop();
    } catch {
      // A source that already ended refuses to stop; it is silent either way.
    }
    source.disconnect();
  }

  /** Stops the sound and the outgoing track and gives the context back. */
  release(): void {
    this.stop();
    this.stopKeeping?.();
    this.stopKeeping = null;
    for (const track of this.destination?.stream.getTracks() ?? []) track.stop();
    this.masterGain?.disconnect();
    if (this.context !== null) giveBack(this.platform, this.context);
    this.context = null;
    this.masterGain = null;
    this.destination = null;
  }
}
