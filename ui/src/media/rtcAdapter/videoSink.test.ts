import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DecodeQueue, createVideoSink } from "./videoSink";
import { NATIVE_VIDEO_BOX_ATTRIBUTE, notePictureReader, showSurfaces } from "./videoSurface";

/** A queue over a decoder that records what it was given. */
function queueOver(accepts = () => true, stuck = () => {}) {
  const decoded: string[] = [];
  const queue = new DecodeQueue<string>((unit) => {
    if (!accepts()) return false;
    decoded.push(unit);
    return true;
  }, stuck);
  return { queue, decoded };
}

describe("the decode queue", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("hands the decoder one unit at a time, the next once a picture came", () => {
    const { queue, decoded } = queueOver();
    queue.push("k0", true);
    queue.push("d1", false);
    queue.push("d2", false);
    expect(decoded).toEqual(["k0"]);
    queue.done();
    expect(decoded).toEqual(["k0", "d1"]);
    queue.done();
    queue.done();
    expect(decoded).toEqual(["k0", "d1", "d2"]);
    expect(queue.length).toBe(0);
  });

  it("moves on after a unit that never gives a picture", () => {
    const { queue, decoded } = queueOver();
    queue.push("k0", true);
    queue.push("d1", false);
    vi.advanceTimersByTime(99);
    expect(decoded).toEqual(["k0"]);
    vi.advanceTimersByTime(1);
    expect(decoded).toEqual(["k0", "d1"]);
  });

  it("keeps a unit the decoder cannot take yet", () => {
    let ready = false;
    const { queue, decoded } = queueOver(() => ready);
    queue.push("k0", true);
    expect(decoded).toEqual([]);
    ready = true;
    queue.done();
    expect(decoded).toEqual(["k0"]);
  });

  it.each([
    {
      name: "cuts a late backlog back to its newest key frame",
      units: [
        "k0",
        ...Array.from({ length: 8 }, (_, i) => `d${i + 1}`),
        "k9",
        ...Array.from({ length: 7 }, (_, i) => `d${i + 10}`),
      ],
      waiting: 8,
      next: "k9",
    },
    {
      name: "keeps a backlog without a key frame up to four times as long",
      units: ["k0", ...Array.from({ length: 40 }, (_, i) => `d${i + 1}`)],
      waiting: 40,
      next: "d1",
    },
  ])("$name", ({ units, waiting, next }) => {
    const { queue, decoded } = queueOver();
    for (const unit of units) queue.push(unit, unit.startsWith("k"));
    expect(decoded).toEqual(["k0"]);
    expect(queue.length).toBe(waiting);
    queue.done();
    expect(decoded.at(-1)).toBe(next);
  });

  it.each([
    { waiting: ["d1", "d2"], next: ["d1", "d2", "k3"] },
    { waiting: ["d1", "d2", "d3"], next: ["k4"] },
  ])(
    "with $waiting.length units waiting before a key frame, decodes $next next",
    ({ waiting, next }) => {
      const { queue, decoded } = queueOver();
      queue.push("k0", true);
      for (const unit of waiting) queue.push(unit, false);
      queue.push(`k${waiting.length + 1}`, true);
      queue.push("after", false);
      for (let i = 0; i < next.length; i += 1) queue.done();
      expect(decoded).toEqual(["k0", ...next]);
      queue.done();
      expect(decoded.at(-1)).toBe("after");
    },
  );

  it("drops an endless backlog and waits for the next key frame", () => {
    const { queue, decoded } = queueOver();
    queue.push("k0", true);
    for (let i = 1; i <= 61; i += 1) queue.push(`d${i}`, false);
    expect(queue.length).toBe(0);
    queue.push("d62", false);
    queue.done();
    expect(decoded).toEqual(["k0"]);
    queue.push("k63", true);
    expect(decoded).toEqual(["k0", "k63"]);
  });

  it("tells when the decoder has taken three seconds of units without a picture", () => {
    const stuck = vi.fn();
    const { queue, decoded } = queueOver(() => true, stuck);
    // The robot's 30 frames a second, a key frame each second.
    let frame = 0;
    const run = (ms: number) => {
      for (let t = 0; t < ms; t += 10) {
        if (t % 30 === 0) queue.push(`u${frame}`, frame % 30 === 0);
        if (t % 30 === 0) frame += 1;
        vi.advanceTimersByTime(10);
      }
    };
    run(2_000);
    // A picture at last: the decoder is slow, not stuck.
    queue.done();
    run(2_950);
    expect(stuck).not.toHaveBeenCalled();
    run(100);
    expect(stuck).toHaveBeenCalledTimes(1);
    // Whoever was told may leave the queue as it is: it goes on feeding.
    const fed = decoded.length;
    run(300);
    expect(decoded.length).toBeGreaterThan(fed);
  });
});

/** A decoder stand-in (jsdom has no WebCodecs) that never gives a picture. */
class SilentDecoder {
  static made: SilentDecoder[] = [];
  state: "unconfigured" | "configured" | "closed" = "unconfigured";
  decoded = 0;
  constructor(readonly init: { output: (frame: unknown) => void; error: () => void }) {
    SilentDecoder.made.push(this);
  }
  configure() {
    this.state = "configured";
  }
  decode() {
    this.decoded += 1;
  }
  reset() {
    this.state = "unconfigured";
  }
  close() {
    this.state = "closed";
  }
}

describe("the video sink", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    SilentDecoder.made = [];
    vi.stubGlobal("VideoDecoder", SilentDecoder);
    vi.stubGlobal(
      "EncodedVideoChunk",
      class {
        constructor(readonly init: object) {}
      },
    );
    const track = { stop: () => {} };
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(
      {} as CanvasRenderingContext2D,
    );
    Object.assign(HTMLCanvasElement.prototype, {
      captureStream: () => ({ getVideoTracks: () => [track] }),
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("replaces a decoder that stopped answering, starting the new one at a key frame", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const sink = createVideoSink();
    const unit = new Uint8Array([0, 0, 0, 1, 0x65]);
    let stamp = 0;
    // The robot's 30 frames a second, a key frame each second.
    const second = () => {
      for (let i = 0; i < 30; i += 1) {
        sink.push(unit, i === 0, (stamp += 33_333));
        vi.advanceTimersByTime(33);
      }
    };
    for (let s = 0; s < 3; s += 1) second();
    expect(SilentDecoder.made).toHaveLength(1);
    // Three seconds without a picture: the decoder is given up, and the
    // next key frame goes to a new one.
    second();
    second();
    const [first, next] = SilentDecoder.made;
    expect(SilentDecoder.made).toHaveLength(2);
    expect(first?.state).toBe("closed");
    expect(next?.state).toBe("configured");
    expect(next?.decoded).toBeGreaterThan(0);
    // Two seconds without a picture were logged, with their reason.
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("the decoder gave no picture"));
    sink.stop();
  });
});

/**
 * A decoder stand-in that gives a picture of the size it is set to for every
 * unit, once `answer` is called (the engine's answers come later too).
 */
class PictureDecoder extends SilentDecoder {
  static size = { displayWidth: 1280, displayHeight: 720 };
  private pending = 0;
  override decode() {
    super.decode();
    this.pending += 1;
  }
  static answer() {
    for (const decoder of SilentDecoder.made as PictureDecoder[]) {
      for (; decoder.pending > 0; decoder.pending -= 1)
        decoder.init.output({ ...PictureDecoder.size, close: () => {} });
    }
  }
}

describe("the video sink's track", () => {
  let clock = 0;
  beforeEach(() => {
    clock = 0;
    SilentDecoder.made = [];
    PictureDecoder.size = { displayWidth: 1280, displayHeight: 720 };
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    vi.stubGlobal("VideoDecoder", PictureDecoder);
    vi.stubGlobal(
      "EncodedVideoChunk",
      class {
        constructor(readonly init: object) {}
      },
    );
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({
      drawImage: () => {},
    } as unknown as CanvasRenderingContext2D);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    Reflect.deleteProperty(HTMLCanvasElement.prototype, "captureStream");
  });

  /**
   * The robot's frames at 30 a second for `ms`, a key frame first and then
   * every `keyEvery` ms.
   */
  const play = (sink: ReturnType<typeof createVideoSink>, ms: number, keyEvery = Infinity) => {
    const end = clock + ms;
    for (let lastKey = clock; clock < end; clock += 33) {
      const key = clock === end - ms || clock - lastKey >= keyEvery;
      if (key) lastKey = clock;
      sink.push(new Uint8Array([0, 0, 0, 1, key ? 0x65 : 0x41]), key, clock * 1000);
      PictureDecoder.answer();
    }
  };
  /** The robot's frames at 30 a second for `ms`, no key frame among them. */
  const deltas = (sink: ReturnType<typeof createVideoSink>, ms: number) => {
    for (const end = clock + ms; clock < end; clock += 33) {
      sink.push(new Uint8Array([0, 0, 0, 1, 0x41]), false, clock * 1000);
      PictureDecoder.answer();
    }
  };
  const decoded = () => SilentDecoder.made.reduce((sum, decoder) => sum + decoder.decoded, 0);
  /** A sink whose picture the window shows, its element loaded. */
  const shownByWindow = (requestKeyFrame = () => {}) => {
    const drawn = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({
      drawImage: drawn,
    } as unknown as CanvasRenderingContext2D);
    const requestFrame = vi.fn();
    const track = { stop: () => {}, requestFrame };
    Object.assign(HTMLCanvasElement.prototype, {
      captureStream: () => ({ getVideoTracks: () => [track] }),
    });
    const native = { show: () => Promise.resolve(true), hide: () => {} };
    const sink = createVideoSink(native, requestKeyFrame);
    const box = document.createElement("div");
    box.setAttribute(NATIVE_VIDEO_BOX_ATTRIBUTE, "");
    const video = document.createElement("video");
    // The element shows the track's pictures.
    Object.defineProperty(video, "readyState", { value: 4 });
    box.append(video);
    document.body.append(box);
    showSurfaces(video, { getVideoTracks: () => [track] } as unknown as MediaStream);
    const done = () => {
      sink.stop();
      box.remove();
    };
    return { sink, video, drawn, requestFrame, done };
  };

  it("carries a picture on a new size, every one while an element loads it, and one a second otherwise", () => {
    const requestFrame = vi.fn();
    const track = { stop: () => {}, requestFrame };
    const rates: number[] = [];
    Object.assign(HTMLCanvasElement.prototype, {
      captureStream: (rate: number) => {
        rates.push(rate);
        return { getVideoTracks: () => [track] };
      },
    });
    const sink = createVideoSink();
    expect(rates).toEqual([0]);
    play(sink, 2000);
    // The first picture (a new size) and one a second after it.
    expect(requestFrame).toHaveBeenCalledTimes(2);
    PictureDecoder.size = { displayWidth: 640, displayHeight: 360 };
    play(sink, 33);
    expect(requestFrame).toHaveBeenCalledTimes(3);
    // An element given the track gets every picture for a moment.
    requestFrame.mockClear();
    const video = document.createElement("video");
    document.body.append(video);
    showSurfaces(video, { getVideoTracks: () => [track] } as unknown as MediaStream);
    play(sink, 500);
    expect(requestFrame).toHaveBeenCalledTimes(16);
    // Then one a second again.
    play(sink, 900);
    expect(requestFrame).toHaveBeenCalledTimes(16);
    play(sink, 200);
    expect(requestFrame).toHaveBeenCalledTimes(17);
    sink.stop();
  });

  it("asks for a key frame, with the reason logged, when the stream gives no picture for two seconds", () => {
    Object.assign(HTMLCanvasElement.prototype, {
      captureStream: () => ({ getVideoTracks: () => [{ stop: () => {}, requestFrame: () => {} }] }),
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const requestKeyFrame = vi.fn();
    const sink = createVideoSink(null, requestKeyFrame);
    const delta = () => {
      sink.push(new Uint8Array([0, 0, 0, 1, 0x41]), false, clock * 1000);
      PictureDecoder.answer();
      clock += 33;
    };
    // The stream's first key frame was lost and the sender sends no other
    // unasked: nothing to decode.
    while (clock < 1990) delta();
    expect(requestKeyFrame).not.toHaveBeenCalled();
    while (clock < 2100) delta();
    expect(requestKeyFrame).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("no key frame arrived"));
    // Asked again while there is still none.
    while (clock < 4200) delta();
    expect(requestKeyFrame).toHaveBeenCalledTimes(2);
    // The key frame asked for comes: pictures, and no more asking.
    play(sink, 6000);
    expect(requestKeyFrame).toHaveBeenCalledTimes(2);
    expect(SilentDecoder.made.at(-1)?.decoded).toBeGreaterThan(0);
    sink.stop();
  });

  it("gives the picture's pixels back when it stops", () => {
    const canvases: HTMLCanvasElement[] = [];
    const track = { stop: () => {}, requestFrame: () => {} };
    Object.assign(HTMLCanvasElement.prototype, {
      captureStream(this: HTMLCanvasElement) {
        canvases.push(this);
        return { getVideoTracks: () => [track] };
      },
    });
    PictureDecoder.size = { displayWidth: 1280, displayHeight: 720 };
    const sink = createVideoSink();
    play(sink, 100);
    const [canvas] = canvases;
    expect([canvas?.width, canvas?.height]).toEqual([1280, 720]);
    sink.stop();
    expect([canvas?.width, canvas?.height]).toEqual([0, 0]);
  });

  it("draws only the track's pictures while the window shows the video itself, unless the shown picture is read", () => {
    const { sink, video, drawn, requestFrame, done } = shownByWindow();
    play(sink, 500);
    // Every picture while the element loads the track: each one drawn.
    expect(drawn).toHaveBeenCalledTimes(requestFrame.mock.calls.length);
    drawn.mockClear();
    requestFrame.mockClear();
    play(sink, 2100, 1000);
    // Then one a second, and the canvas is drawn for those alone.
    expect(requestFrame).toHaveBeenCalledTimes(2);
    expect(drawn).toHaveBeenCalledTimes(2);
    // A reader of the shown picture gets every one on the canvas from the
    // next key frame, and the track still carries one a second.
    drawn.mockClear();
    requestFrame.mockClear();
    notePictureReader(video);
    play(sink, 990, 1000);
    expect(drawn).toHaveBeenCalledTimes(30);
    expect(requestFrame.mock.calls.length).toBeLessThanOrEqual(1);
    done();
  });

  it("decodes only key frames while the window shows the video and nobody reads it, asking for one when a reader comes", () => {
    const requestKeyFrame = vi.fn();
    const { sink, video, requestFrame, done } = shownByWindow(requestKeyFrame);
    // Every unit while the element loads the track.
    play(sink, 500, 1000);
    expect(decoded()).toBe(16);
    // Then the key frames alone, each one the track's picture but the
    // first, which comes just after the element's last.
    requestFrame.mockClear();
    play(sink, 2990, 1000);
    expect(decoded()).toBe(16 + 3);
    expect(requestFrame).toHaveBeenCalledTimes(2);
    expect(requestKeyFrame).not.toHaveBeenCalled();
    // A reader comes: a key frame is asked for at once (once), and every
    // unit from the next one is decoded.
    notePictureReader(video);
    deltas(sink, 300);
    expect(requestKeyFrame).toHaveBeenCalledTimes(1);
    expect(decoded()).toBe(16 + 3);
    const before = decoded();
    notePictureReader(video);
    play(sink, 660);
    expect(decoded() - before).toBe(20);
    expect(requestKeyFrame).toHaveBeenCalledTimes(1);
    done();
  });

  it("decodes every unit of a sender whose key frames are far apart, and asks for one when they grow so", () => {
    const requestKeyFrame = vi.fn();
    const { sink, done } = shownByWindow(requestKeyFrame);
    // Three seconds between key frames: every unit is decoded.
    play(sink, 6500, 3000);
    expect(decoded()).toBe(Math.ceil(6500 / 33));
    // Key frames half a second and a second apart: only they are.
    let before = decoded();
    play(sink, 2000, 1000);
    expect(decoded() - before).toBe(2);
    // The next key frame is late: one is asked for once it is 1.5 s late,
    // and nothing is decoded until it comes.
    before = decoded();
    deltas(sink, 700);
    expect(requestKeyFrame).toHaveBeenCalledTimes(1);
    expect(decoded()).toBe(before);
    // It comes, after more than the gap that sparing allows: every unit again.
    play(sink, 600);
    expect(decoded() - before).toBe(Math.ceil(600 / 33));
    expect(requestKeyFrame).toHaveBeenCalledTimes(1);
    done();
  });

  it("follows every change of the canvas where the engine cannot capture on request", () => {
    const stopped: number[] = [];
    const rates: number[] = [];
    Object.assign(HTMLCanvasElement.prototype, {
      captureStream: (rate: number) => {
        rates.push(rate);
        return { getVideoTracks: () => [{ stop: () => stopped.push(rate) }] };
      },
    });
    const sink = createVideoSink();
    play(sink, 100);
    expect(rates).toEqual([0, 60]);
    expect(stopped).toEqual([0]);
    sink.stop();
  });
});
