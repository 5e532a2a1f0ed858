import { afterEach, describe, expect, it, vi } from "vitest";
import {
  BLANK_PLAYER_MS,
  NATIVE_VIDEO_ATTRIBUTE,
  NATIVE_VIDEO_BOX_ATTRIBUTE,
  type NativePicture,
  noteFrameReader,
  notePictureReader,
  registerSurface,
  showSurfaces,
  shownSurface,
  watchFrameReaders,
} from "./videoSurface";

/** A stream stand-in holding `tracks` (jsdom has no media streams). */
const streamOf = (...tracks: object[]) =>
  ({ getVideoTracks: () => tracks }) as unknown as MediaStream;

function scene() {
  const viewport = document.createElement("div");
  const video = document.createElement("video");
  const after = document.createElement("p");
  viewport.append(video, after);
  document.body.append(viewport);
  const track = {} as MediaStreamTrack;
  const canvas = document.createElement("canvas");
  const surface = registerSurface(track, canvas);
  return { viewport, video, after, track, canvas, surface };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the decoder's canvas in place of the element", () => {
  it("stands right over the element that plays its track and hides the element's own picture", () => {
    const { video, after, track, canvas } = scene();
    video.style.opacity = "0.9";
    showSurfaces(video, streamOf({}, track));
    expect(video.nextElementSibling).toBe(canvas);
    expect(canvas.nextElementSibling).toBe(after);
    expect(canvas.className).toBe("rc-video-surface");
    expect(canvas.style.position).toBe("absolute");
    expect(canvas.style.objectFit).toBe("contain");
    expect(video.style.opacity).toBe("0");
    expect(shownSurface(video)).toBe(canvas);

    showSurfaces(video, null);
    expect(canvas.isConnected).toBe(false);
    expect(video.style.opacity).toBe("0.9");
    expect(shownSurface(video)).toBeNull();
  });

  it("follows the element being hidden and shown", async () => {
    const { video, track, canvas } = scene();
    video.hidden = true;
    showSurfaces(video, streamOf(track));
    expect(canvas.hidden).toBe(true);
    video.hidden = false;
    await flush();
    expect(canvas.hidden).toBe(false);
  });

  it("leaves an element whose stream holds no track of a canvas alone", () => {
    const { video, after } = scene();
    showSurfaces(video, streamOf({}));
    expect(video.nextElementSibling).toBe(after);
    expect(video.style.opacity).toBe("");
  });

  it("goes away with its track, and moves when another element plays it", () => {
    const first = scene();
    const other = document.createElement("video");
    first.viewport.append(other);
    showSurfaces(first.video, streamOf(first.track));
    showSurfaces(other, streamOf(first.track));
    expect(other.nextElementSibling).toBe(first.canvas);
    expect(first.video.style.opacity).toBe("");
    expect(shownSurface(first.video)).toBeNull();
    expect(shownSurface(other)).toBe(first.canvas);
    first.surface.release();
    expect(first.canvas.isConnected).toBe(false);
    expect(other.style.opacity).toBe("");
    expect(shownSurface(other)).toBeNull();
  });
});

describe("when the track carries a picture", () => {
  let clock = 0;
  afterEach(() => {
    vi.restoreAllMocks();
  });
  const at = (ms: number) => {
    clock = ms;
  };
  const setUp = () => {
    clock = 10_000;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    return scene();
  };

  it("wants none while nobody waits, and every one for a moment after an element is given the track", () => {
    const { video, track, surface } = setUp();
    expect(surface.frameWanted(clock)).toBe(false);
    showSurfaces(video, streamOf(track));
    expect(surface.frameWanted(10_499)).toBe(true);
    expect(surface.frameWanted(10_500)).toBe(false);
    // A reload of the same stream loads the track anew.
    at(20_000);
    showSurfaces(video, streamOf(track));
    expect(surface.frameWanted(20_100)).toBe(true);
  });

  it("wants every one while a reader asks for the element's frames, through the element or its stream", () => {
    const { video, track, surface } = setUp();
    const reader = document.createElement("video");
    showSurfaces(video, streamOf(track));
    at(11_000);
    noteFrameReader(video);
    expect(surface.frameWanted(11_999)).toBe(true);
    expect(surface.frameWanted(12_000)).toBe(false);
    // Another element playing the same stream, the picture standing elsewhere.
    Object.defineProperty(reader, "srcObject", { value: streamOf(track) });
    at(13_000);
    noteFrameReader(reader);
    expect(surface.frameWanted(13_500)).toBe(true);
    // An element that plays nothing of it is no reader of it.
    at(20_000);
    noteFrameReader(document.createElement("video"));
    expect(surface.frameWanted(20_000)).toBe(false);
  });

  it("draws every picture for a second after a reader of the shown picture asks, without the track", () => {
    const { video, track, surface } = setUp();
    showSurfaces(video, streamOf(track));
    at(11_000);
    expect(surface.drawWanted(11_000)).toBe(false);
    notePictureReader(video);
    expect(surface.drawWanted(11_999)).toBe(true);
    expect(surface.drawWanted(12_000)).toBe(false);
    expect(surface.frameWanted(11_500)).toBe(false);
    // An element its canvas does not stand over has no shown picture to keep.
    at(20_000);
    notePictureReader(document.createElement("video"));
    expect(surface.drawWanted(20_000)).toBe(false);
  });

  it("takes a request for the next frame as a reader waiting, and undoes that", () => {
    const { video, track, surface } = setUp();
    showSurfaces(video, streamOf(track));
    const asked: unknown[] = [];
    const original = function (this: HTMLVideoElement, callback: unknown) {
      asked.push(callback);
      return 7;
    };
    const proto = HTMLVideoElement.prototype as unknown as Record<string, unknown>;
    proto.requestVideoFrameCallback = original;
    const undo = watchFrameReaders(globalThis);
    at(30_000);
    const callback = () => {};
    expect(video.requestVideoFrameCallback(callback)).toBe(7);
    expect(asked).toEqual([callback]);
    expect(surface.frameWanted(30_900)).toBe(true);
    undo();
    expect(proto.requestVideoFrameCallback).toBe(original);
    delete proto.requestVideoFrameCallback;
  });
});

describe("an element whose player shows nothing while its track carries pictures", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  /**
   * An element playing `track` whose player stays at "nothing" until
   * `ready` is set; its stream setter shows it the surface as the page's
   * does, and records every assignment.
   */
  function blankElement() {
    const { video, track, surface } = scene();
    const stream = streamOf(track);
    const given: unknown[] = [];
    let current: unknown = null;
    const state = { readyState: 0, paused: false };
    Object.defineProperty(video, "srcObject", {
      get: () => current,
      set(value: MediaStream | null) {
        current = value;
        given.push(value);
        showSurfaces(video, value);
      },
    });
    Object.defineProperty(video, "readyState", { get: () => state.readyState });
    Object.defineProperty(video, "paused", { get: () => state.paused });
    const play = vi.fn(() => Promise.resolve());
    video.play = play;
    video.srcObject = stream;
    given.length = 0;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    /** Pictures every 100 ms from `from` to `to` (ms). */
    const pictures = (from: number, to: number) => {
      for (let t = from; t <= to; t += 100) surface.pictured(t);
    };
    return { video, stream, given, state, play, warn, pictures };
  }

  it("gives it its stream again after each wait in turn, the last repeating", () => {
    const { stream, given, play, warn, pictures } = blankElement();
    let from = 0;
    for (const wait of [...BLANK_PLAYER_MS, BLANK_PLAYER_MS.at(-1) ?? 0]) {
      const restarts = given.length;
      pictures(from, from + wait - 100);
      expect(given.length).toBe(restarts);
      pictures(from + wait, from + wait);
      expect(given.length).toBe(restarts + 1);
      from += wait + 100;
    }
    expect(given.every((value) => value === stream)).toBe(true);
    expect(play).toHaveBeenCalledTimes(given.length);
    expect(warn).toHaveBeenLastCalledWith(expect.stringContaining("giving it its stream again"));
  });

  it.each([
    ["that shows a picture", (e: ReturnType<typeof blankElement>) => (e.state.readyState = 2)],
    ["that is hidden", (e: ReturnType<typeof blankElement>) => (e.video.hidden = true)],
  ])("leaves one %s alone", (_name, change) => {
    const element = blankElement();
    change(element);
    element.pictures(0, 60_000);
    expect(element.given).toEqual([]);
  });

  it("starts the waits over once the element has shown a picture, and restarts a paused one unplayed", () => {
    const { given, state, play, pictures } = blankElement();
    pictures(0, BLANK_PLAYER_MS[0]);
    expect(given.length).toBe(1);
    state.readyState = 4;
    pictures(5000, 5000);
    state.readyState = 0;
    state.paused = true;
    pictures(6000, 6000 + BLANK_PLAYER_MS[0]);
    expect(given.length).toBe(2);
    expect(play).toHaveBeenCalledTimes(1);
  });
});

describe("the window's own picture under the page", () => {
  /** A window that answers each show with `answer` and records its calls. */
  function nativeWindow(answer = true) {
    const calls: string[] = [];
    const native: NativePicture = {
      show: vi.fn((box: readonly [number, number, number, number], backdrop: number) => {
        calls.push(`show ${box.join(",")} ${backdrop.toString(16)}`);
        return Promise.resolve(answer);
      }),
      hide: vi.fn(() => {
        calls.push("hide");
      }),
    };
    return { native, calls };
  }

  function nativeScene({ inBox = true, answer = true } = {}) {
    const { native, calls } = nativeWindow(answer);
    const page = document.createElement("div");
    page.style.backgroundColor = "rgb(5, 10, 9)";
    const viewport = document.createElement("div");
    if (inBox) viewport.setAttribute(NATIVE_VIDEO_BOX_ATTRIBUTE, "");
    const video = document.createElement("video");
    video.getBoundingClientRect = () => ({ left: 10, top: 20, width: 640, height: 360 }) as DOMRect;
    viewport.append(video);
    page.append(viewport);
    document.body.append(page);
    const track = {} as MediaStreamTrack;
    const canvas = document.createElement("canvas");
    const surface = registerSurface(track, canvas, native);
    return { native, calls, page, video, track, canvas, surface };
  }

  const root = () => document.documentElement;

  afterEach(() => {
    document.body.replaceChildren();
    root().removeAttribute(NATIVE_VIDEO_ATTRIBUTE);
  });

  it("has the window draw the picture in the element's box and lets the page through there", async () => {
    const { calls, video, track, canvas, surface } = nativeScene();
    showSurfaces(video, streamOf(track));
    await flush();
    expect(calls).toEqual(["show 10,20,640,360 50a09"]);
    expect(root().hasAttribute(NATIVE_VIDEO_ATTRIBUTE)).toBe(true);
    expect(root().style.getPropertyValue("--native-video-right")).toBe("650px");
    expect(root().style.getPropertyValue("--native-video-bottom")).toBe("380px");
    // The canvas stays in the document for the track's capture, unseen.
    expect(canvas.isConnected).toBe(true);
    expect(canvas.style.visibility).toBe("hidden");
    expect(surface.onPage()).toBe(false);

    // The page takes its colour back before the picture goes.
    showSurfaces(video, null);
    expect(calls.at(-1)).toBe("hide");
    expect(root().hasAttribute(NATIVE_VIDEO_ATTRIBUTE)).toBe(false);
  });

  it("takes the picture away while the element is hidden and brings it back", async () => {
    const { calls, video, track } = nativeScene();
    showSurfaces(video, streamOf(track));
    await flush();
    video.hidden = true;
    await flush();
    expect(calls.at(-1)).toBe("hide");
    expect(root().hasAttribute(NATIVE_VIDEO_ATTRIBUTE)).toBe(false);
    video.hidden = false;
    await flush();
    expect(calls.at(-1)).toBe("show 10,20,640,360 50a09");
    expect(root().hasAttribute(NATIVE_VIDEO_ATTRIBUTE)).toBe(true);
  });

  it.each([
    ["outside a box that lets the picture through", { inBox: false }],
    ["where the window cannot draw it", { answer: false }],
  ])("shows the decoder's canvas %s", async (_, options) => {
    const { video, track, canvas, surface } = nativeScene(options);
    showSurfaces(video, streamOf(track));
    await flush();
    expect(video.nextElementSibling).toBe(canvas);
    expect(canvas.style.visibility).toBe("");
    expect(surface.onPage()).toBe(true);
    expect(root().hasAttribute(NATIVE_VIDEO_ATTRIBUTE)).toBe(false);
  });
});
