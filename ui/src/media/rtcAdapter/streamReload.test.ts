import { describe, expect, it, vi } from "vitest";
import { reloadStreamsOnTrackChange } from "./streamReload";

/**
 * Stand-ins for the engine's media classes: an element whose `srcObject`
 * setter counts loads (as the engine's load algorithm runs on every
 * assignment) and a stream that keeps a list of tracks.
 */
function fakeClasses() {
  const loads: [FakeElement, unknown][] = [];
  class FakeStream {
    tracks: object[];
    constructor(tracks: object[] = []) {
      this.tracks = [...tracks];
    }
    getTracks() {
      return [...this.tracks];
    }
    addTrack(track: object) {
      if (!this.tracks.includes(track)) this.tracks.push(track);
    }
    removeTrack(track: object) {
      this.tracks = this.tracks.filter((t) => t !== track);
    }
  }
  class FakeElement {
    paused = true;
    private source: unknown = null;
    play = vi.fn(() => {
      this.paused = false;
      return Promise.resolve();
    });
    get srcObject() {
      return this.source;
    }
    set srcObject(value: unknown) {
      this.source = value;
      // Loading pauses the element, as the engine's load algorithm does.
      this.paused = true;
      loads.push([this, value]);
    }
  }
  const classes = {
    HTMLMediaElement: FakeElement as unknown as { prototype: HTMLMediaElement },
    MediaStream: FakeStream as unknown as { prototype: MediaStream },
  };
  return { classes, loads, FakeElement, FakeStream };
}

describe("reloading an element whose stream changes", () => {
  it.each([
    ["a paused element is loaded again and left paused", false, 0],
    ["a playing element is loaded again and started again", true, 1],
  ])("%s", async (_name, playing, plays) => {
    const { classes, loads, FakeElement, FakeStream } = fakeClasses();
    const restore = reloadStreamsOnTrackChange(classes);
    const element = new FakeElement();
    const stream = new FakeStream();
    element.srcObject = stream;
    if (playing) await element.play();
    element.play.mockClear();

    stream.addTrack({ kind: "video" });
    expect(loads).toEqual([
      [element, stream],
      [element, stream],
    ]);
    expect(element.play).toHaveBeenCalledTimes(plays);
    restore();
  });

  it("reloads on removal too, and not when the track set stays the same", () => {
    const { classes, loads, FakeElement, FakeStream } = fakeClasses();
    const restore = reloadStreamsOnTrackChange(classes);
    const track = { kind: "audio" };
    const element = new FakeElement();
    const stream = new FakeStream([track]);
    element.srcObject = stream;
    stream.addTrack(track);
    stream.removeTrack({ kind: "video" });
    expect(loads).toHaveLength(1);
    stream.removeTrack(track);
    expect(loads).toHaveLength(2);
    restore();
  });

  it("leaves alone an element that now shows something else, and streams no element holds", () => {
    const { classes, loads, FakeElement, FakeStream } = fakeClasses();
    const restore = reloadStreamsOnTrackChange(classes);
    const element = new FakeElement();
    const first = new FakeStream();
    const second = new FakeStream();
    element.srcObject = first;
    element.srcObject = second;
    first.addTrack({ kind: "video" });
    new FakeStream().addTrack({ kind: "video" });
    expect(loads.map(([, stream]) => stream)).toEqual([first, second]);
    second.addTrack({ kind: "video" });
    expect(loads.map(([, stream]) => stream)).toEqual([first, second, second]);
    restore();
  });

  it("reloads every element that shows the stream", () => {
    const { classes, loads, FakeElement, FakeStream } = fakeClasses();
    const restore = reloadStreamsOnTrackChange(classes);
    const one = new FakeElement();
    const two = new FakeElement();
    const stream = new FakeStream();
    one.srcObject = stream;
    two.srcObject = stream;
    stream.addTrack({ kind: "video" });
    expect(loads.slice(2).map(([element]) => element)).toEqual([one, two]);
    restore();
  });

  it("puts the engine's own methods back", () => {
    const { classes, loads, FakeElement, FakeStream } = fakeClasses();
    const add: unknown = Reflect.get(FakeStream.prototype, "addTrack");
    const restore = reloadStreamsOnTrackChange(classes);
    restore();
    expect(Reflect.get(FakeStream.prototype, "addTrack")).toBe(add);
    const element = new FakeElement();
    const stream = new FakeStream();
    element.srcObject = stream;
    stream.addTrack({ kind: "video" });
    expect(loads).toHaveLength(1);
  });
});
