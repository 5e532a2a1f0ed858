import { describe, expect, it } from "vitest";
import { registerSurface, showSurfaces, shownSurface } from "./videoSurface";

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
  const release = registerSurface(track, canvas);
  return { viewport, video, after, track, canvas, release };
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
    first.release();
    expect(first.canvas.isConnected).toBe(false);
    expect(other.style.opacity).toBe("");
    expect(shownSurface(other)).toBeNull();
  });
});
