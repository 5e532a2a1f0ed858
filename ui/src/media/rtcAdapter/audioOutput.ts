/**
 * Where received audio is heard. This engine's media element takes a track
 * from a Web Audio stream destination but never plays it out loud, so the
 * robot's audio is played by its own audio context straight to the
 * speakers, as loud as the elements that play its track ask: silent while
 * none of them plays it, or while every one that does is muted.
 */

/** The sink's side of an output: how loud to play, 0 for silence. */
export type SetLevel = (level: number) => void;

interface Output {
  setLevel: SetLevel;
  elements: Set<HTMLMediaElement>;
}

const byTrack = new WeakMap<MediaStreamTrack, Output>();
// The tracks each element was last given, so it can be let go of when it is
// given another stream.
const heldBy = new WeakMap<HTMLMediaElement, MediaStreamTrack[]>();
const EVENTS = ["play", "playing", "pause", "volumechange", "emptied", "ended"] as const;

/** How loud `element` asks its audio to be: its volume while it plays unmuted. */
function levelOf(element: HTMLMediaElement): number {
  if (element.paused || element.muted || element.ended) return 0;
  const volume = element.volume;
  return Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : 0;
}

function update(output: Output): void {
  let level = 0;
  for (const element of output.elements) level = Math.max(level, levelOf(element));
  output.setLevel(level);
}

function onChange(this: HTMLMediaElement): void {
  for (const track of heldBy.get(this) ?? []) {
    const output = byTrack.get(track);
    if (output !== undefined) update(output);
  }
}

/**
 * Marks `track` as received audio played by `setLevel`'s owner; the
 * returned function forgets it (the track has ended).
 */
export function registerAudioOutput(track: MediaStreamTrack, setLevel: SetLevel): () => void {
  const output: Output = { setLevel, elements: new Set() };
  byTrack.set(track, output);
  setLevel(0);
  return () => {
    byTrack.delete(track);
    output.elements.clear();
    setLevel(0);
  };
}

/**
 * Follows what `element`, just given `stream` (or nothing), asks of the
 * received audio tracks it holds. Called whenever an element is given a
 * stream and whenever such a stream gains or loses a track.
 */
export function hearAudio(element: HTMLMediaElement, stream: MediaStream | null): void {
  const tracks = stream?.getAudioTracks().filter((track) => byTrack.has(track)) ?? [];
  for (const track of heldBy.get(element) ?? []) {
    const output = byTrack.get(track);
    if (output === undefined || tracks.includes(track)) continue;
    output.elements.delete(element);
    update(output);
  }
  if (tracks.length === 0) {
    if (heldBy.delete(element))
      for (const type of EVENTS) element.removeEventListener(type, onChange);
    return;
  }
  if (!heldBy.has(element)) for (const type of EVENTS) element.addEventListener(type, onChange);
  heldBy.set(element, tracks);
  for (const track of tracks) {
    const output = byTrack.get(track);
    if (output === undefined) continue;
    output.elements.add(element);
    update(output);
  }
}
