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
}

const byTrack = new WeakMap<MediaStreamTrack, Surface>();
const byElement = new WeakMap<HTMLMediaElement, Surface>();

// The element's box and fit, so the picture lands where the element's would.
const PLACEMENT: Partial<CSSStyleDeclaration> = {
  position: "absolute",
  inset: "0",
  width: "100%",
  height: "100%",
  objectFit: "contain",
  pointerEvents: "none",
};

/**
 * Marks `canvas` as the visible picture of `track`. Returns the function
 * that takes it off the page for good (the track has ended).
 */
export function registerSurface(track: MediaStreamTrack, canvas: HTMLCanvasElement): () => void {
  Object.assign(canvas.style, PLACEMENT);
  canvas.className = "rc-video-surface";
  canvas.setAttribute("aria-hidden", "true");
  const surface: Surface = { canvas, element: null, opacity: "", watcher: null };
  byTrack.set(track, surface);
  return () => {
    byTrack.delete(track);
    detach(surface);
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
