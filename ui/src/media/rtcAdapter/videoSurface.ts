/**
 * Where a received video track is seen. This engine shows a canvas-capture
 * track in a media element only after a detour (the canvas is read back into
 * a stream, the stream into the element's own player, and that is painted
 * once more), which costs a core and tens of milliseconds a frame. The
 * decoder's canvas is therefore put on the page itself, over the element
 * that plays the track and in its place, so a decoded frame is visible at
 * the next paint. The element keeps its track (its size, its audio and
 * whatever reads frames from it), only its own picture is made transparent.
 */

interface Surface {
  canvas: HTMLCanvasElement;
  /** The element the canvas stands over, while it stands over one. */
  element: HTMLMediaElement | null;
  /** The element's own opacity before the canvas took its place. */
  opacity: string;
  watcher: MutationObserver | null;
  /**
   * Until when the track carries every picture (`performance.now()`): a
   * reader waits for the element's frames, or an element newly given the
   * track has yet to show one.
   */
  readUntil: number;
}

/** The canvas's side of a surface: what the decoder's sink asks of it. */
export interface SurfaceHandle {
  /**
   * Whether the picture drawn at `now` (`performance.now()`) should also go
   * into the track: a reader of its frames waits, or an element was newly
   * given it.
   */
  frameWanted(now: number): boolean;
  /** Takes the canvas off the page for good (the track has ended). */
  release(): void;
}

const byTrack = new WeakMap<MediaStreamTrack, Surface>();
const byElement = new WeakMap<HTMLMediaElement, Surface>();

// A reader asks for the next frame after each one it gets (30 a second from
// the robot); the track carries every picture until it has not asked for
// this long.
const READER_HOLD_MS = 1000;
// An element given the track anew (a first one, a reload) starts its player
// first; the track carries every picture this long, so one reaches it.
const LOADING_HOLD_MS = 500;

// The element's box and fit, so the picture lands where the element's would.
const PLACEMENT: Partial<CSSStyleDeclaration> = {
  position: "absolute",
  inset: "0",
  width: "100%",
  height: "100%",
  objectFit: "contain",
  pointerEvents: "none",
};

/** Marks `canvas` as the visible picture of `track`. */
export function registerSurface(track: MediaStreamTrack, canvas: HTMLCanvasElement): SurfaceHandle {
  Object.assign(canvas.style, PLACEMENT);
  canvas.className = "rc-video-surface";
  canvas.setAttribute("aria-hidden", "true");
  const surface: Surface = {
    canvas,
    element: null,
    opacity: "",
    watcher: null,
    readUntil: -Infinity,
  };
  byTrack.set(track, surface);
  return {
    frameWanted: (now) => now < surface.readUntil,
    release() {
      byTrack.delete(track);
      detach(surface);
    },
  };
}

/**
 * Notes that a reader waits for `element`'s next frame, so the track it
 * plays carries every picture for a while.
 */
export function noteFrameReader(element: HTMLMediaElement): void {
  const stream = element.srcObject as Partial<MediaStream> | null | undefined;
  const surface =
    byElement.get(element) ??
    stream
      ?.getVideoTracks?.()
      .map((track) => byTrack.get(track))
      .find((found) => found !== undefined);
  if (surface !== undefined) hold(surface, READER_HOLD_MS);
}

function hold(surface: Surface, ms: number): void {
  surface.readUntil = Math.max(surface.readUntil, performance.now() + ms);
}

/**
 * Makes every request for a video element's next frame a note that a reader
 * waits (`noteFrameReader`). Returns the function that undoes it.
 */
export function watchFrameReaders(target: typeof globalThis): () => void {
  const proto = target.HTMLVideoElement?.prototype;
  // Taken as a plain function and always called with the element as `this`.
  const original = (proto && Reflect.get(proto, "requestVideoFrameCallback")) as
    ((this: HTMLVideoElement, callback: VideoFrameRequestCallback) => number) | undefined;
  if (proto === undefined || typeof original !== "function") return () => undefined;
  proto.requestVideoFrameCallback = function (
    this: HTMLVideoElement,
    callback: VideoFrameRequestCallback,
  ) {
    noteFrameReader(this);
    return original.call(this, callback);
  };
  return () => {
    proto.requestVideoFrameCallback = original;
  };
}

/**
 * Puts the surface of the first video track of `stream` that has one over
 * `element`, and takes away a surface that no longer belongs to what the
 * element plays. Called whenever an element is given a stream and whenever
 * such a stream gains or loses a track.
 */
export function showSurfaces(element: HTMLMediaElement, stream: MediaStream | null): void {
  const wanted =
    stream
      ?.getVideoTracks()
      .map((track) => byTrack.get(track))
      .find((surface) => surface !== undefined) ?? null;
  const current = byElement.get(element) ?? null;
  // The element loads the track anew and needs a picture of it.
  if (wanted !== null) hold(wanted, LOADING_HOLD_MS);
  if (current === wanted) return;
  if (current !== null) detach(current);
  if (wanted !== null) attach(wanted, element);
}

/**
 * The canvas that shows `element`'s picture in its place, or null when the
 * element shows its own. A reader of the picture the operator sees reads
 * this one: the element's own frames come the long way round, later and at
 * a higher cost.
 */
export function shownSurface(element: HTMLMediaElement): HTMLCanvasElement | null {
  return byElement.get(element)?.canvas ?? null;
}

function attach(surface: Surface, element: HTMLMediaElement): void {
  if (surface.element !== null) detach(surface);
  surface.element = element;
  surface.opacity = element.style.opacity;
  byElement.set(element, surface);
  element.after(surface.canvas);
  // Transparent, not hidden: the engine pauses a media element it counts as
  // invisible, and the element still plays the robot's audio.
  element.style.opacity = "0";
  // The page hides and shows the element (stand-by, the JPEG path); the
  // picture over it follows.
  const follow = () => {
    surface.canvas.hidden = element.hidden;
  };
  follow();
  surface.watcher = new MutationObserver(follow);
  surface.watcher.observe(element, { attributes: true, attributeFilter: ["hidden"] });
}

function detach(surface: Surface): void {
  const element = surface.element;
  surface.watcher?.disconnect();
  surface.watcher = null;
  surface.canvas.remove();
  if (element === null) return;
  element.style.opacity = surface.opacity;
  byElement.delete(element);
  surface.element = null;
}
