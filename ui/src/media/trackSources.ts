/** The node of the page's own audio graph that feeds a track, and its context. */
export interface TrackSource {
  context: AudioContext;
  node: AudioNode;
}

// Tracks the page makes from its own audio graph (a stream destination fed
// by one node). Whoever encodes such a track itself (the window's peer
// connection has no encoder of the engine's) takes the audio from that node
// in the same context. Read back through a stream source in a second
// context instead, the sound would cross between two render clocks that
// start and stall independently: a sound played while the second context
// was still starting, or was behind, never reached the encoder.
const sources = new WeakMap<MediaStreamTrack, TrackSource>();

/** Notes that `track` carries what `source.node` plays in `source.context`. */
export function noteTrackSource(track: MediaStreamTrack, source: TrackSource): void {
  sources.set(track, source);
}

/** Where `track` comes from, when the page made it from its own graph. */
export function trackSource(track: MediaStreamTrack): TrackSource | undefined {
  return sources.get(track);
}
