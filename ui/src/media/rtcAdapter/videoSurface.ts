/**
 * Where a received video track is seen. This engine shows a canvas-capture
 * track in a media element only after a detour (the canvas is read back into
 * a stream, the stream into the element's own player, and that is painted
 * once more), which costs a core and tens of milliseconds a frame. The
 * decoder's canvas is therefore put on the page itself, over the element
 * that plays the track and in its place, so a decoded frame is visible at
 * the next paint. The element keeps its track (its size, its audio and
 * whatever reads frames from it), only its own picture is made transparent.
 *
 * Where the window can draw the video itself (`NativePicture`), it does so
 * under the page instead, in the element's box, and the page leaves that box
 * and its own background transparent over it: no picture then passes
 * through the page at all, and whatever the page draws over the element
 * (instruments, dialogs) stays over the picture. The canvas is then drawn
 * only when the track needs a picture.
 */

/** The window's own picture of a received video, drawn under the page. */
export interface NativePicture {
  /**
   * Shows the picture in `box` ([x, y, width, height] in page pixels) with
   * `backdrop` (0xRRGGBB) as the window's background around the page;
   * resolves false when the window cannot.
   */
  show(box: readonly [number, number, number, number], backdrop: number): Promise<boolean>;
  /** Takes the picture away. */
  hide(): void;
}

// Set on the root element while the window draws a picture under the page:
// the page's backgrounds over it are then left to the window.
export const NATIVE_VIDEO_ATTRIBUTE = "data-native-video";

// Marks an element whose page leaves a video inside it transparent while the
// window draws the picture (its backgrounds give way under
// `NATIVE_VIDEO_ATTRIBUTE`). A video anywhere else is drawn on the canvas:
// the page would cover a picture drawn under it.
export const NATIVE_VIDEO_BOX_ATTRIBUTE = "data-native-video-box";

// How often a natively shown element's box is checked for a move that
// changed neither its size nor the window's.
const PLACE_CHECK_MS = 500;

interface Surface {
  canvas: HTMLCanvasElement;
  /** The element the canvas stands over, while it stands over one. */
  element: HTMLMediaElement | null;
  /** The element's own opacity before the canvas took its place. */
  opacity: string;
  watcher: MutationObserver | null;
  /** The window's own picture, while the window can draw one. */
  native: NativePicture | null;
  /** Stops following the element's box; set while the picture is native. */
  unplace: (() => void) | null;
  /**
   * Until when the track carries every picture (`performance.now()`): a
   * reader waits for the element's frames, or an element newly given the
   * track has yet to show one.
   */
  readUntil: number;
  /**
   * Until when every picture is drawn on the canvas though it is not on the
   * page (`performance.now()`): a reader of the shown picture waits.
   */
  drawUntil: number;
  /**
   * Since when the track has carried pictures to the element while the
   * element has shown none (`performance.now()`), or null.
   */
  blankSince: number | null;
  /** How often the element has been given its stream again while blank. */
  restarts: number;
}

/** The canvas's side of a surface: what the decoder's sink asks of it. */
export interface SurfaceHandle {
  /**
   * Whether the picture drawn at `now` (`performance.now()`) should also go
   * into the track: a reader of its frames waits, or an element was newly
   * given it.
   */
  frameWanted(now: number): boolean;
  /**
   * Whether the picture decoded at `now` (`performance.now()`) should be
   * drawn on the canvas though it shows nowhere: someone reads it there.
   */
  drawWanted(now: number): boolean;
  /** A picture went into the track at `now` (`performance.now()`). */
  pictured(now: number): void;
  /** Whether the canvas shows on the page, so every picture is drawn on it. */
  onPage(): boolean;
  /** Takes the canvas off the page for good (the track has ended). */
  release(): void;
}

// `HTMLMediaElement.HAVE_NOTHING`: no frame, not even the stream's size.
const HAVE_NOTHING = 0;

const byTrack = new WeakMap<MediaStreamTrack, Surface>();
const byElement = new WeakMap<HTMLMediaElement, Surface>();

// A reader asks for the next frame after each one it gets (30 a second from
// the robot); the track carries every picture until it has not asked for
// this long.
const READER_HOLD_MS = 1000;
// An element given the track anew (a first one, a reload) starts its player
// first; the track carries every picture this long, so one reaches it.
const LOADING_HOLD_MS = 500;

// The engine's player of a stream, started on a busy machine, can stay
// without a frame for good however many pictures its track carries (seen
// after a link's reconnection under load: the element at "nothing" for
// minutes while its decoder gave a thousand pictures). An element that has
// shown nothing this long while its track carried pictures is given its
// stream again; each further wait is the next, the last repeating.
export const BLANK_PLAYER_MS = [3000, 6000, 12000, 24000] as const;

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
 * Marks `canvas` as the visible picture of `track`, or `native` where the
 * window draws it.
 */
export function registerSurface(
  track: MediaStreamTrack,
  canvas: HTMLCanvasElement,
  native: NativePicture | null = null,
): SurfaceHandle {
  Object.assign(canvas.style, PLACEMENT);
  canvas.className = "rc-video-surface";
  canvas.setAttribute("aria-hidden", "true");
  const surface: Surface = {
    canvas,
    element: null,
    opacity: "",
    watcher: null,
    native,
    unplace: null,
    readUntil: -Infinity,
    drawUntil: -Infinity,
    blankSince: null,
    restarts: 0,
  };
  byTrack.set(track, surface);
  return {
    frameWanted: (now) => now < surface.readUntil,
    drawWanted: (now) => now < surface.drawUntil,
    pictured: (now) => restartBlankPlayer(surface, now),
    onPage: () => surface.canvas.isConnected && surface.canvas.style.visibility !== "hidden",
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

/**
 * Notes that a reader of `element`'s shown picture (`shownSurface`) waits,
 * so its canvas takes every picture for a while although the window draws
 * the video itself; it is otherwise redrawn only as often as the track
 * carries a picture, about once a second. The track itself is spared.
 */
export function notePictureReader(element: HTMLMediaElement): void {
  const surface = byElement.get(element);
  if (surface !== undefined) surface.drawUntil = extended(surface.drawUntil, READER_HOLD_MS);
}

/**
 * Gives the element its stream again when its player has shown no picture
 * for the current wait while the track carried them (`BLANK_PLAYER_MS`).
 * A hidden element is left alone: the engine need not play what shows
 * nowhere.
 */
function restartBlankPlayer(surface: Surface, now: number): void {
  const element = surface.element;
  if (element === null || element.hidden || element.readyState !== HAVE_NOTHING) {
    surface.blankSince = null;
    if (element !== null && element.readyState !== HAVE_NOTHING) surface.restarts = 0;
    return;
  }
  surface.blankSince ??= now;
  const wait = BLANK_PLAYER_MS[Math.min(surface.restarts, BLANK_PLAYER_MS.length - 1)] ?? 0;
  if (now - surface.blankSince < wait) return;
  surface.restarts += 1;
  console.warn(
    `[video] no picture in the element ${wait / 1000} s into its track's pictures; ` +
      "giving it its stream again",
  );
  const playing = !element.paused;
  const stream = element.srcObject;
  // Through the page's own setter, so the element is shown this surface
  // anew (and the wait starts over).
  element.srcObject = stream;
  if (playing) void element.play().catch(() => undefined);
}

/** `until` (`performance.now()`) moved on to `ms` from now, unless it is later already. */
function extended(until: number, ms: number): number {
  return Math.max(until, performance.now() + ms);
}

function hold(surface: Surface, ms: number): void {
  surface.readUntil = extended(surface.readUntil, ms);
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
  if (wanted !== null) {
    hold(wanted, LOADING_HOLD_MS);
    wanted.blankSince = null;
  }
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
  // Transparent, not hidden: the engine pauses a media element it counts as
  // invisible, and the element still plays the robot's audio.
  element.style.opacity = "0";
  // The page hides and shows the element (stand-by, the JPEG path); the
  // picture follows.
  let follow: () => void;
  element.after(surface.canvas);
  const native =
    element.closest(`[${NATIVE_VIDEO_BOX_ATTRIBUTE}]`) !== null ? surface.native : null;
  // The engine captures a canvas only while it is in the document; the
  // window's own picture leaves it there unseen.
  surface.canvas.style.visibility = native !== null ? "hidden" : "";
  if (native !== null) {
    follow = placeNatively(surface, element, native);
  } else {
    follow = () => {
      surface.canvas.hidden = element.hidden;
    };
  }
  follow();
  surface.watcher = new MutationObserver(follow);
  surface.watcher.observe(element, { attributes: true, attributeFilter: ["hidden"] });
}

/**
 * The page's colour around `element` as 0xRRGGBB: that of its outermost
 * ancestor with a background colour; black when none has one.
 */
function pageBackdrop(element: Element): number {
  let colour = 0;
  for (let at = element.parentElement; at !== null; at = at.parentElement) {
    const parts = /rgba?\(([\d.]+)[, ]+([\d.]+)[, ]+([\d.]+)(?:[,/ ]+([\d.]+))?/.exec(
      getComputedStyle(at).backgroundColor,
    );
    if (parts === null || parts[4] === "0") continue;
    colour = (Number(parts[1]) << 16) | (Number(parts[2]) << 8) | Number(parts[3]);
  }
  return colour;
}

/**
 * Has the window draw the picture in `element`'s box while the element
 * shows, following its box; gives the function that checks the element
 * anew. Where the window cannot, the canvas takes the element's place.
 */
function placeNatively(
  surface: Surface,
  element: HTMLMediaElement,
  native: NativePicture,
): () => void {
  const root = document.documentElement;
  let placed = "";
  let backdrop: number | null = null;
  const place = () => {
    if (surface.element !== element || surface.native !== native) return;
    if (element.hidden || !element.isConnected) {
      if (placed === "") return;
      placed = "";
      // The page takes its background back before the picture goes, so it
      // never shows the window's bare backdrop.
      root.removeAttribute(NATIVE_VIDEO_ATTRIBUTE);
      native.hide();
      return;
    }
    const r = element.getBoundingClientRect();
    const box = [r.left, r.top, r.width, r.height] as const;
    const key = box.join(",");
    if (key === placed) return;
    const first = placed === "";
    placed = key;
    if (first) backdrop = pageBackdrop(element);
    void native.show(box, backdrop ?? 0).then((shown) => {
      if (surface.element !== element || surface.native !== native) return;
      if (!shown) {
        // This window cannot: the decoder's canvas shows the picture.
        surface.native = null;
        detach(surface);
        attach(surface, element);
        return;
      }
      // The page turns transparent once the picture is under it.
      if (placed !== key) return;
      const [x, y, width, height] = box;
      root.style.setProperty("--native-video-left", `${x}px`);
      root.style.setProperty("--native-video-top", `${y}px`);
      root.style.setProperty("--native-video-right", `${x + width}px`);
      root.style.setProperty("--native-video-bottom", `${y + height}px`);
      root.setAttribute(NATIVE_VIDEO_ATTRIBUTE, "");
    });
  };
  const resize = typeof ResizeObserver === "function" ? new ResizeObserver(place) : null;
  resize?.observe(element);
  window.addEventListener("resize", place);
  const check = setInterval(place, PLACE_CHECK_MS);
  surface.unplace = () => {
    resize?.disconnect();
    window.removeEventListener("resize", place);
    clearInterval(check);
    if (placed !== "") {
      root.removeAttribute(NATIVE_VIDEO_ATTRIBUTE);
      native.hide();
    }
    placed = "";
  };
  return place;
}

function detach(surface: Surface): void {
  const element = surface.element;
  surface.watcher?.disconnect();
  surface.watcher = null;
  surface.unplace?.();
  surface.unplace = null;
  surface.canvas.remove();
  if (element === null) return;
  element.style.opacity = surface.opacity;
  byElement.delete(element);
  surface.element = null;
}
